# -*- coding: utf-8 -*-
"""get_mount_list over a real mount store, with get_mount and get_nfsiostat
stood in for on the instance: what it asks of them and how it completes
each record."""
import os
from collections import OrderedDict

from helpers import PluginTestCase, read
from mount_fixture import KEYS, STORE
from mounting_fixture import mount_record, write_store


def mount(name, mount_path):
    return mount_record(name, mount_path, ps=u'caf\u00e9')


def figures(first):
    return OrderedDict((key, float(first + i)) for i, key in enumerate((
        'ops', 'rpc_bklog', 'read_ops', 'read_kbs', 'read_kbop', 'read_retrans', 'read_avg_rtt_ms',
        'read_avg_exe_ms', 'write_ops', 'write_kbs', 'write_kbop', 'write_retrans', 'write_avg_rtt_ms',
        'write_avg_exe_ms')))


def df_record(mount_path):
    return OrderedDict([('filesystem', '127.0.0.1:/srv'), ('type', 'tmpfs'), ('size', '16777216'),
                        ('used_size', '0'), ('available_size', '16777216'), ('used_pre', '0%'),
                        ('mount_path', mount_path)])


class MountListTest(PluginTestCase):
    def setUp(self):
        super(MountListTest, self).setUp()
        self.subject = self.plugin()
        self.asked = []      # (method, args, kwargs) in call order
        self.mounted = {}    # what get_mount answers, by its argument
        self.report = OrderedDict()

        def get_mount(*args, **kwargs):
            self.asked.append(('get_mount', args, kwargs))
            return self.mounted.get(args[0])

        def get_nfsiostat(*args, **kwargs):
            self.asked.append(('get_nfsiostat', args, kwargs))
            return self.report
        self.subject.get_mount = get_mount
        self.subject.get_nfsiostat = get_nfsiostat

    def store(self, mounts):
        write_store(mounts)
        return read(STORE)

    def test_an_empty_store_asks_for_the_figures_once_and_looks_nothing_up(self):
        self.report['/mnt/a'] = figures(1)
        self.assertEqual(self.subject.get_mount_list(None), [])
        self.assertEqual(self.asked, [('get_nfsiostat', (), {})])
        os.remove(STORE)
        self.assertEqual(self.subject.get_mount_list(object()), [])
        self.assertFalse(os.path.exists(STORE))

    def test_each_record_keeps_its_keys_and_order_then_gets_its_state_and_figures(self):
        mounts = [mount('new', '/mnt/new'), mount('idle', '/mnt/idle'), mount('old', '/mnt/old')]
        text = self.store(mounts)
        self.mounted['/mnt/new'] = df_record('/mnt/new')
        self.mounted['/mnt/idle'] = {}  # a false answer counts as none
        self.report['/mnt/old'] = figures(10)
        self.report['/mnt/unconfigured'] = figures(20)

        reply = self.subject.get_mount_list(None)
        self.assertEqual([list(entry.keys()) for entry in reply], [KEYS + ['mount_info', 'iostat']] * 3)
        for entry, stored in zip(reply, mounts):
            self.assertEqual([entry[k] for k in KEYS], [stored[k] for k in KEYS])
        self.assertEqual([(e['mount_info'], e['iostat']) for e in reply],
                         [(df_record('/mnt/new'), False), (False, False), (False, figures(10))])
        self.assertIs(reply[1]['mount_info'], False)
        # The figures are the report's own maps.
        self.assertIs(reply[2]['iostat'], self.report['/mnt/old'])

        # One report before any lookup, then one lookup per record, by the stored text alone.
        self.assertEqual(self.asked, [('get_nfsiostat', (), {})] +
                         [('get_mount', (path,), {}) for path in ('/mnt/new', '/mnt/idle', '/mnt/old')])
        self.assertEqual(read(STORE), text)

    def test_figures_are_found_however_the_mount_point_was_typed(self):
        cwd = os.getcwd()
        cases = [
            # (stored mount_path, the report's key)
            ('/mnt/a', '/mnt/a'),
            ('/mnt/b/', '/mnt/b'),
            ('//mnt//c/./', '/mnt/c'),
            ('/mnt/x/../d', '/mnt/d'),
            ('rel/e', cwd + '/rel/e'),
            ('/mnt/with blank', '/mnt/with\\040blank'),
            ('/mnt/tab\there/', '/mnt/tab\\011here'),
            ('/mnt/back\\slash', '/mnt/back\\134slash'),
            (u'/mnt/caf\u00e9 x', u'/mnt/caf\u00e9\\040x'),
        ]
        self.store([mount('m%d' % i, path) for i, (path, _) in enumerate(cases)] +
                   [mount('none', '/mnt/none'), mount('other', '/mnt/a/b')])
        for i, (_, key) in enumerate(cases):
            self.report[key] = figures(i)
        # A key that is the stored text itself wins over one that only normalises to it.
        self.report['/mnt/b/'] = figures(99)

        reply = self.subject.get_mount_list(None)
        self.assertEqual([e['iostat'] for e in reply[:len(cases)]],
                         [figures(99) if path == '/mnt/b/' else figures(i) for i, (path, _) in enumerate(cases)])
        self.assertEqual([e['iostat'] for e in reply[len(cases):]], [False, False])
        # The report keeps its keys as the tool gave them.
        self.assertIn('/mnt/with\\040blank', self.report)

    def test_a_record_without_a_mount_point_fails(self):
        broken = mount('broken', '/mnt/x')
        del broken['mount_path']
        self.store([broken])
        self.assertRaises(KeyError, self.subject.get_mount_list, None)

    def test_a_mount_point_that_is_no_text_is_looked_up_only_as_it_is(self):
        self.store([mount('n', 7), mount('l', 8)])
        self.report[7] = figures(1)
        self.report['8'] = figures(2)
        self.assertEqual([e['iostat'] for e in self.subject.get_mount_list(None)], [figures(1), False])
