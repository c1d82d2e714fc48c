# -*- coding: utf-8 -*-
"""Mounting, unmounting, removal and mounting at boot, with the host's
functions and the plug-in's own methods replaced by recorders where the
system is not the point (tests/plugin/test_mounting_system.py runs them
against the real tools)."""
import os
import shutil
import subprocess
import sys
import tempfile

import public
import velmora_main

from helpers import PluginTestCase, Recorder, read
from mount_fixture import SCRIPT, STORE
from mounting_fixture import mount_record, read_store, write_store

MISSING = "'Missing required parameter: mount_name'"
UNKNOWN = 'The specified mount name does not exist'


class MountingTestCase(PluginTestCase):
    def setUp(self):
        super(MountingTestCase, self).setUp()
        self.shell = self.host('ExecShell', answers=[('', '')])
        self.log = self.host('WriteLog')
        self.p = self.plugin()
        # Nothing is mounted anywhere, as far as the listing tells.
        self.listings = []
        self.p.exec_shell = lambda cmdstring, timeout=None: self.listings.append(cmdstring) or ('', '')


class ChecksTest(MountingTestCase):
    def test_the_actions_check_the_field_then_the_exact_name(self):
        write_store([mount_record('data', '/mnt/data')])
        for action in ('to_mount', 'to_umount', 'remove_mount'):
            for fields, text in (({}, MISSING), ({'name': 'data'}, MISSING), ({'mount_name': ' data'}, UNKNOWN),
                                 ({'mount_name': 'data '}, UNKNOWN), ({'mount_name': 'Data'}, UNKNOWN),
                                 ({'mount_name': ''}, UNKNOWN)):
                with self.case(action=action, fields=fields):
                    reply = getattr(self.p, action)(public.dict_obj(**fields))
                    self.assertEqual(reply, {'status': False, 'msg': text})
        self.assertEqual(self.shell.calls, [])
        self.assertEqual(self.listings, [])
        self.assertEqual(self.log.calls, [])
        self.assertEqual(read_store(), [mount_record('data', '/mnt/data')])

    def test_set_mount_and_set_umount_need_a_record(self):
        for method in (self.p.set_mount, self.p.set_umount):
            for _ in range(2):
                with self.assertRaises(KeyError) as raised:
                    method()
                self.assertEqual(raised.exception.args, ('mount_path',))
        self.assertEqual(self.shell.calls, [])
        self.assertEqual(self.listings, [])

    def test_the_unmount_line_keeps_the_mount_point_one_argument(self):
        # Listed before the command, gone after it: an unmount that worked.
        cases = [
            ('/mnt/a b', "umount '/mnt/a b'"),
            ("/mnt/it's", "umount '/mnt/it'\\''s'"),
            ('/mnt/$(id)`id`;x', "umount '/mnt/$(id)`id`;x'"),
            ('-f', "umount './-f'"),
        ]
        for mount_path, line in cases:
            with self.case(mount_path=mount_path):
                self.shell.calls[:] = []
                self.p._mounts = [{'mount_path': mount_path}]
                reply = self.p.set_umount(mount_record('x', mount_path))
                self.assertEqual(reply['msg'], 'Uninstalled successfully!')
                self.assertEqual(self.shell.args, [line])


class SplitRequest(public.dict_obj):
    """A request whose items differ from its attributes, to tell which of
    the two an action reads."""

    def __init__(self, items, **fields):
        public.dict_obj.__init__(self, **fields)
        self.__dict__['_items'] = items

    def __getitem__(self, key):
        return self._items[key]


class RequestFieldTest(MountingTestCase):
    def test_each_action_reads_the_name_as_attribute_or_item(self):
        by_attr, by_item = mount_record('by_attr', '/mnt/attr'), mount_record('by_item', '/mnt/item')
        write_store([by_attr, by_item])

        def request(field='mount_name', attr='by_attr'):
            return SplitRequest({field: 'by_item'}, **{field: attr})

        # Attributes: the lookup action (trimmed), mounting and unmounting.
        self.assertEqual(self.p.get_mount_find(request(attr=' by_attr ')), by_attr)
        self.p._mounts = [{'mount_path': '/mnt/attr'}, {'mount_path': '/mnt/item'}]
        self.assertEqual(self.p.to_umount(request())['msg'], 'Uninstalled successfully!')
        self.assertEqual(self.shell.args, ["umount '/mnt/attr'"])
        self.shell.calls[:] = []
        self.p.to_mount(request())
        self.assertEqual(len(self.shell.args), 1)
        self.assertTrue(self.shell.args[0].endswith(" '/mnt/attr'"), self.shell.args)
        self.listings[:] = []
        self.p.show_ip_share_list(request('server_address', '127.0.0.2'))
        self.assertEqual(self.listings, ["showmount -e '127.0.0.2' --no-headers"])

        # An item: the removal.
        self.log.calls[:] = []
        self.assertEqual(self.p.remove_mount(request())['msg'], 'Successfully deleted!')
        self.assertEqual(read_store(), [by_attr])
        self.assertEqual(self.log.calls, [('NFS', 'Delete NFS mount configuration: by_item')])


class RemoveMountTest(MountingTestCase):
    def test_only_the_first_record_of_the_name_goes(self):
        first, second = mount_record('data', '/mnt/a'), mount_record('data', '/mnt/b')
        other = mount_record('other', '/mnt/c')
        write_store([other, first, second])
        reply = self.p.remove_mount(public.dict_obj(mount_name='data'))
        self.assertEqual(reply, {'status': True, 'msg': 'Successfully deleted!'})
        self.assertEqual(read_store(), [other, second])
        self.assertEqual(len(read(SCRIPT).split('\n')), 2)
        # Not mounted: the listing ran, no unmount did, one entry was logged.
        self.assertEqual(self.shell.calls, [])
        self.assertEqual(self.log.calls, [('NFS', 'Delete NFS mount configuration: data')])

    def test_a_store_the_host_cannot_write_is_a_failure_naming_it(self):
        write_store([mount_record('data', '/mnt/a')])
        kept = read(STORE)
        real = public.writeFile
        writes = Recorder(real=lambda path, text, *rest: False if path.endswith('mount.json')
                          else real(path, text, *rest))
        public.writeFile = writes
        self.addCleanup(setattr, public, 'writeFile', real)
        reply = self.p.remove_mount(public.dict_obj(mount_name='data'))
        self.assertEqual(reply, {'status': False,
                                 'msg': 'Failed to write the mount store: plugin/velmora/config/mount.json'})
        self.assertIn('plugin/velmora/config/mount.json', writes.args)
        self.assertEqual(read(STORE), kept)
        self.assertEqual(self.log.calls, [])

    def test_an_error_of_the_unmount_leaves_the_store_as_it_was(self):
        write_store([mount_record('data', '/mnt/a')])
        kept = read(STORE)
        self.p.set_umount = Recorder(real=lambda mount: {}['no such key'])
        self.assertRaises(KeyError, self.p.remove_mount, public.dict_obj(mount_name='data'))
        self.assertEqual(read(STORE), kept)
        self.assertEqual(self.log.calls, [])


class AutoMountTest(MountingTestCase):
    def test_records_numerically_zero_are_skipped_and_the_rest_mounted_in_order(self):
        flags = [1, 0, u'0', 0.0, None, False, 2, '', True, -1, 0.5, [], '1']
        write_store([mount_record('m%d' % i, '/mnt/%d' % i, auto_mount=flag) for i, flag in enumerate(flags)])
        self.p.set_mount = Recorder(answers=[{'status': False, 'msg': 'dropped'}])
        self.assertIsNone(self.p.auto_mount())
        mounted = [call[0]['mount_name'] for call in self.p.set_mount.calls]
        self.assertEqual(mounted, ['m%d' % i for i, flag in enumerate(flags)
                                   if not (flag == 0 and not isinstance(flag, (str, type(u''))))])
        self.assertEqual(mounted, ['m0', 'm2', 'm4', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11', 'm12'])

    def test_an_empty_store_runs_nothing(self):
        self.assertIsNone(self.p.auto_mount())
        self.assertEqual(self.shell.calls, [])
        self.assertEqual(self.listings, [])

    def test_an_error_ends_the_run(self):
        bad = mount_record('bad', '/mnt/bad', auto_mount=1)
        del bad['auto_mount']
        write_store([mount_record('first', '/mnt/1', auto_mount=1), bad, mount_record('last', '/mnt/2', auto_mount=1)])
        self.p.set_mount = Recorder()
        self.assertRaises(KeyError, self.p.auto_mount)
        self.assertEqual([call[0]['mount_name'] for call in self.p.set_mount.calls], ['first'])

    def test_the_boot_method_is_the_one_access_def_and_takes_no_argument(self):
        self.assertEqual(velmora_main.velmora_main.access_defs, ['auto_mount'])
        self.assertRaises(TypeError, self.p.auto_mount, None)


class LauncherTest(PluginTestCase):
    def test_imported_where_no_build_suits_it_fails_as_a_missing_module(self):
        launcher = os.path.join(os.path.dirname(velmora_main.__file__), 'velmora_main.py')
        folder = tempfile.mkdtemp(prefix='velmora-launcher-')
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(launcher, folder)
        child = subprocess.Popen([sys.executable, '-c', 'import velmora_main'], cwd=folder,
                                 env=dict(os.environ, PYTHONPATH=folder), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        out, err = child.communicate()
        self.assertNotEqual(child.returncode, 0)
        self.assertIn(b'ImportError: velmora_main is not built for CPython %d.%d' % sys.version_info[:2], err)
