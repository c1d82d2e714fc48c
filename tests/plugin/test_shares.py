# -*- coding: utf-8 -*-
import json
import os
import pwd
import time
import unittest
from collections import OrderedDict

import public

from helpers import CONFIG, PY2, read, write
from share_fixture import (ABSOLUTE, CLIENTS, EXPORTFS, EXPORTS, KEYS, LIMIT_CONTROL, LIMIT_UTF8, NOT_UTF8,
                           PATH_CONTROL, PATH_UTF8, PORTS, STORE, ShareTestCase, load, native, share,
                           unknown_user)

LINE = u'{0} 192.168.1.0/24(rw,sync,all_squash,no_subtree_check,anonuid={1},anongid={2})'


class StoreTextTest(ShareTestCase):
    def test_store_text_is_the_interpreters_json_dumps(self):
        os.makedirs('srv/a/b')
        path = os.path.abspath('srv/a/b')
        remark = u'caf\u00e9 \U0001F600 "q" \\ \t'
        reply = self.subject.create_share(self.request(path=path, ps=remark))
        self.assertReply(reply, True, 'Created successfully!')

        text = read(STORE)
        stored = load(text)
        self.assertEqual(list(stored[0].keys()), KEYS)
        self.assertEqual(text, json.dumps(stored))
        # The same text from values given directly, not read back.
        expected = OrderedDict([('share_name', 'a'), ('path', path), ('limit_address', '192.168.1.0/24'),
                                ('rw_mode', 'rw'), ('sync_mode', 'sync'), ('user', 'www'),
                                ('squash', 'all_squash'), ('ps', remark), ('addtime', stored[0]['addtime'])])
        self.assertEqual(text, json.dumps([expected]))
        self.assertIn(r'"ps": "caf\u00e9 \ud83d\ude00 \"q\" \\ \t"', text)
        self.assertIn('"path": "%s"' % path, text)
        self.assertEqual(stored[0]['ps'], remark)

    def test_records_keep_their_key_order_when_read_and_saved_again(self):
        odd = OrderedDict([('zeta', 1), ('share_name', 'x'), ('alpha', 2)])
        self.write_store([odd])
        self.assertEqual(list(self.subject.get_share_config()[0].keys()), ['zeta', 'share_name', 'alpha'])
        self.subject.get_user_id = lambda user: (0, 0)
        self.assertRaises(KeyError, self.subject.save_share_config, self.subject.get_share_config())
        self.assertEqual(read(STORE), json.dumps([odd]))

    def test_no_uid_or_gid_is_saved_or_handed_out(self):
        self.subject.create_share(self.request())
        self.subject.create_share(self.request(share_name='b'))
        for record in self.store() + self.subject.get_share_list(None):
            self.assertEqual(list(record.keys()), KEYS)
        self.assertEqual(list(self.subject.get_share_find(share_name='a').keys()), KEYS)


class LoadingTest(ShareTestCase):
    def test_a_missing_store_reads_as_empty_and_stays_missing(self):
        os.remove(STORE)
        self.assertEqual(self.subject.get_share_config(), [])
        self.assertFalse(os.path.exists(STORE))

    def test_an_unreadable_store_is_kept_then_reset(self):
        for text in ('{"share_name": "a"', 'not json', '[1, 2'):
            for name in os.listdir(CONFIG):
                if 'broken' in name:
                    os.remove(os.path.join(CONFIG, name))
            write(STORE, text)
            self.assertEqual(self.subject.get_share_config(), [])
            self.assertEqual(read(STORE), '[]')
            kept = [name for name in os.listdir(CONFIG) if name.startswith('share.json.broken-')]
            self.assertEqual(len(kept), 1, kept)
            self.assertEqual(read(os.path.join(CONFIG, kept[0])), text)
            stamp = int(kept[0][len('share.json.broken-'):])
            self.assertLessEqual(abs(stamp - time.time()), 5)

    def test_a_second_reset_in_the_same_second_keeps_both_copies(self):
        for text in ('first', 'second'):
            write(STORE, text)
            self.subject.get_share_config()
        kept = sorted(read(os.path.join(CONFIG, n)) for n in os.listdir(CONFIG) if 'broken' in n)
        self.assertEqual(kept, ['first', 'second'])

    def test_an_empty_store_is_reset_without_a_copy(self):
        write(STORE, '')
        self.assertEqual(self.subject.get_share_config(), [])
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(sorted(os.listdir(CONFIG)), ['mount.json', 'share.json'])

    def test_a_read_that_gives_no_text_counts_as_unreadable(self):
        write(STORE, '[]')
        self.host('readFile', answers=[False])
        self.assertEqual(self.subject.get_share_config(), [])
        self.assertEqual(self.write_file.calls, [(STORE, '[]')])

    def test_only_errors_that_tell_of_the_file_reset_it(self):
        def raising(error):
            def read_file(path):
                raise error
            return read_file
        self.host('readFile')  # put back after the test
        for error in (IOError('unreadable'), UnicodeDecodeError('utf-8', b'\xff', 0, 1, 'bad')):
            write(STORE, '[]')
            self.write_file.calls[:] = []
            public.readFile = raising(error)
            self.assertEqual(self.subject.get_share_config(), [])
            self.assertEqual(self.write_file.calls, [(STORE, '[]')])
        # An error that says nothing about the file leaves it as it is.
        self.write_store([share('a')])
        self.write_file.calls[:] = []
        public.readFile = raising(MemoryError())
        self.assertRaises(MemoryError, self.subject.get_share_config)
        self.assertEqual(self.write_file.calls, [])

    def test_json_that_is_not_a_list_loads_unchanged(self):
        self.write_store({'share_name': 'a'})
        self.assertEqual(self.subject.get_share_config(), {'share_name': 'a'})
        self.assertEqual(self.subject.get_share_list(None), {'share_name': 'a'})


class ExportsTest(ShareTestCase):
    def test_three_shares_are_stored_and_exported_newest_first(self):
        for name in ('A', 'B', 'C'):
            os.mkdir(name)
            self.subject.create_share(self.request(share_name=name, path=os.path.abspath(name)))
        self.assertEqual([r['share_name'] for r in self.store()], ['C', 'B', 'A'])
        self.assertEqual(self.exports(),
                         '\n'.join(LINE.format(os.path.abspath(p), 1000, 1010) for p in ('C', 'B', 'A')))
        self.assertEqual(self.exportfs_runs(), 3)

    def test_saving_an_empty_list(self):
        self.write_store([share('a')])
        self.assertIs(self.subject.save_share_config([]), True)
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(self.exports(), '')
        self.assertEqual(self.exec_shell.args, [EXPORTFS])

    def test_the_table_is_built_from_the_file_not_from_the_list_given(self):
        self.write_store([share('kept')])
        self.subject.get_share_config = lambda: [share('from-file')]
        self.subject.save_share_config([share('given', path='given')])
        self.assertEqual(self.exports(), LINE.format('share', 1000, 1010))

    def test_lines_for_users_clients_and_paths(self):
        cases = [
            (share('a', limit_address=''), 'share (rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)'),
            (share('b', limit_address='10.0.0.1 10.0.0.2', rw_mode='ro', sync_mode='async',
                   squash='no_root_squash', user='root'),
             'share 10.0.0.1(ro,async,no_root_squash,no_subtree_check,anonuid=0,anongid=0)'
             ' 10.0.0.2(ro,async,no_root_squash,no_subtree_check,anonuid=0,anongid=0)'),
            (share('c', path='/srv/my share #1 "x" \\y'), LINE.format(r'/srv/my\040share\040\0431\040\042x\042\040\134y', 1000, 1010)),
            (share('d', path=u'/srv/caf\u00e9', user='mysql'), LINE.format(u'/srv/caf\u00e9', 1001, 1011)),
            # A record edited by hand still gives one line.
            (share('e', path='/srv/two\nlines', limit_address='h1\nh2'),
             '/srv/two\\012lines h1(rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)'
             ' h2(rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)'),
        ]
        self.write_store([record for record, _ in cases])
        self.subject.write_export_conf()
        self.assertEqual(self.exports(), '\n'.join(line for _, line in cases))

    def test_each_user_is_looked_up_once_per_rebuild(self):
        self.write_store([share('a'), share('b', user='root'), share('c'), share('d', user='root')])
        self.subject.write_export_conf()
        self.assertEqual(self.user_lookups, ['www', 'root'])
        self.subject.write_export_conf()
        self.assertEqual(self.user_lookups, ['www', 'root', 'www', 'root'])

    def test_a_stored_user_the_system_lacks_stops_the_rebuild(self):
        write(EXPORTS, 'before')
        self.write_store([share('old', user='redis')])
        before = read(STORE)
        with self.assertRaises(KeyError) as caught:
            self.subject.create_share(self.request())
        self.assertEqual(str(caught.exception), str(unknown_user('redis')))
        # The change is undone: the store holds its previous text again.
        self.assertEqual(read(STORE), before)
        self.assertEqual(self.exports(), 'before')
        self.assertEqual(self.exec_shell.calls, [])
        self.assertEqual(public.read_log(), [])
        # Removing that very record succeeds (the share of the undone
        # creation is not there).
        self.assertReply(self.subject.remove_share(public.dict_obj(share_name='old')), True,
                         'Successfully deleted!')
        self.assertEqual(self.exports(), '')

    def test_a_record_lacking_a_key_stops_the_rebuild(self):
        record = share('a')
        del record['squash']
        self.write_store([record])
        self.assertRaises(KeyError, self.subject.write_export_conf)
        self.assertIsNone(self.exports())
        self.assertEqual(self.exec_shell.calls, [])


class WholeOrNothingTest(ShareTestCase):
    """A change that cannot be made whole leaves the store as it was and runs
    no exportfs; the action answers its failure."""

    def failing_write(self, failing_path, error=None):
        """public.writeFile whose first write of `failing_path` truncates the
        file and then fails, as on a full disk: it raises `error`, or answers
        False."""
        real = self.write_file.real
        failed = []

        def write_file(path, text, *rest):
            if path == failing_path and not failed:
                failed.append(path)
                open(EXPORTS if path == '/etc/exports' else path, 'w').close()
                if error is not None:
                    raise error
                return False
            return real(path, text, *rest)
        self.write_file.real = write_file

    def changes(self):
        return (('create_share', self.request(share_name='c')), ('modify_share', self.request(share_name='a')),
                ('remove_share', public.dict_obj(share_name='b')))

    def assertUnchanged(self, before, exports_before):
        self.assertEqual(read(STORE), before)
        self.assertEqual(self.exports(), exports_before)
        self.assertEqual(self.exec_shell.calls, [])
        self.assertEqual(public.read_log(), [])

    def test_a_store_write_that_raises_puts_the_text_back(self):
        self.write_store([share('a'), share('b')])
        before = read(STORE)
        for action, get in self.changes():
            self.write_file.calls[:] = []
            self.failing_write(STORE, IOError(28, 'No space left on device'))
            self.assertReply(getattr(self.subject, action)(get), False,
                             'Failed to write the share store: plugin/velmora/config/share.json')
            self.assertEqual(self.write_file.args, [STORE, STORE])
            self.assertUnchanged(before, None)

    def test_an_interrupt_during_the_write_goes_on_once_the_text_is_back(self):
        self.write_store([share('a')])
        before = read(STORE)
        self.failing_write(STORE, KeyboardInterrupt())
        self.assertRaises(KeyboardInterrupt, self.subject.create_share, self.request(share_name='c'))
        self.assertUnchanged(before, None)

    def test_a_store_that_was_missing_stays_missing(self):
        os.remove(STORE)
        self.failing_write(STORE)
        self.assertIs(self.subject.save_share_config([share('a')]), False)
        self.assertFalse(os.path.exists(STORE))
        self.assertIsNone(self.exports())

    def test_a_failed_write_of_the_table_undoes_the_change(self):
        self.write_store([share('a'), share('b')])
        self.subject.write_export_conf()
        before, exports_before = read(STORE), self.exports()
        self.exec_shell.calls[:] = []
        for action, get in self.changes():
            self.write_file.calls[:] = []
            self.failing_write('/etc/exports')
            self.assertReply(getattr(self.subject, action)(get), False, 'Failed to write /etc/exports')
            self.assertEqual(self.write_file.args, [STORE, '/etc/exports', STORE])
            # The table is as the failed write left it; exportfs never read it.
            self.assertUnchanged(before, '')
            write(EXPORTS, exports_before)
        self.assertIs(self.subject.save_share_config([share('a')]), True)
        self.assertEqual(self.exec_shell.args, [EXPORTFS])

    @unittest.skipIf(PY2, "2.7's codec writes a lone surrogate as UTF-8")
    def test_a_record_that_cannot_be_written_is_named_and_nothing_is_written(self):
        write(EXPORTS, 'before')
        self.write_store([share('a'), share('bad', path=u'/srv/caf\udce9'), share('b')])
        before = read(STORE)
        for action, get in self.changes():
            self.write_file.calls[:] = []
            self.assertReply(getattr(self.subject, action)(get), False,
                             'The share cannot be written to /etc/exports as UTF-8: bad')
            self.assertEqual(self.write_file.args, [STORE, STORE])
            self.assertUnchanged(before, 'before')
        self.assertEqual(self.subject.write_export_conf(),
                         'The share cannot be written to /etc/exports as UTF-8: bad')
        # Removing that very record succeeds.
        self.assertReply(self.subject.remove_share(public.dict_obj(share_name='bad')), True,
                         'Successfully deleted!')
        self.assertEqual(self.exports(), '\n'.join([LINE.format('share', 1000, 1010)] * 2))


class UserIdTest(ShareTestCase):
    def test_the_system_user_database(self):
        plugin = self.plugin()
        self.assertEqual(plugin.get_user_id('root'), (0, 0))
        self.assertEqual(plugin.get_user_id(user='root'), (0, 0))
        name = 'velmora-no-such-user'
        try:
            pwd.getpwnam(name)
        except KeyError as error:
            expected = str(error)
        with self.assertRaises(KeyError) as caught:
            plugin.get_user_id(name)
        self.assertEqual(str(caught.exception), expected)


SQUASHES = "['no_root_squash', 'root_squash', 'all_squash']"
USERS_LIST = "['www', 'root', 'mysql', 'redis']"


class FailureTextTest(ShareTestCase):
    def cases(self):
        """(fields changed, create_share's text, modify_share's text); a field
        given as None is left out of the request."""
        here = os.path.abspath
        return [
            (dict(ps=None), "'Missing required parameter: ps'", None),
            (dict(path=None, share_name=None, user=None), "'Missing required parameter: share_name'", None),
            (dict(limit_address=None, squash=None), "'Missing required parameter: limit_address'", None),
            (dict(path='missing'), 'The specified shared directory does not exist!',
             'The specified directory does not exist!'),
            (dict(path=' '), 'The specified shared directory does not exist!',
             'The specified directory does not exist!'),
            (dict(path='missing', rw_mode='x'), 'The specified shared directory does not exist!',
             'The specified directory does not exist!'),
            (dict(rw_mode='RW'), "rw_mode supported values: ['ro', 'rw']",
             "Supported values for rw_mode: ['ro', 'rw']"),
            (dict(rw_mode=''), "rw_mode supported values: ['ro', 'rw']", "Supported values for rw_mode: ['ro', 'rw']"),
            (dict(sync_mode='Sync', squash='x'), "Supported values for sync_mode: ['sync', 'async']", None),
            (dict(squash='nosquash', user='nobody'), u'Supported values for squash\uff1a' + SQUASHES, None),
            (dict(user='nobody'), u'Supported values for user\uff1a' + USERS_LIST, None),
            # Checked once the name has passed, before anything is written, so
            # that the store never holds them, in this order: exportfs reads
            # each share from its one line, gives its options to its own
            # clients only, and the host can write the line.
            (dict(path='share'), ABSOLUTE, None),
            (dict(path='new\nline', limit_address='$(id)'), ABSOLUTE, None),
            (dict(path=here('caf') + NOT_UTF8), PATH_UTF8, None),
            (dict(path=here('caf') + NOT_UTF8 + '\n', limit_address=NOT_UTF8), PATH_UTF8, None),
            (dict(path=here('new\nline')), PATH_CONTROL, None),
            (dict(path=here('tab\there'), limit_address='*(rw)'), PATH_CONTROL, None),
            (dict(limit_address='10.0.0.1' + NOT_UTF8), LIMIT_UTF8, None),
            (dict(limit_address=NOT_UTF8 + '\n('), LIMIT_UTF8, None),
            (dict(limit_address='1.2.3.4\n5.6.7.8'), LIMIT_CONTROL, None),
            (dict(limit_address=u'1.2.3.4\u0085x'), LIMIT_CONTROL, None),
            (dict(limit_address='1.2.3.4 #x'), "limit_address must not contain '#'", None),
            (dict(limit_address='10.0.0.1( #'), "limit_address must not contain '#'", None),
            (dict(limit_address='$(id)'), CLIENTS, None),
            (dict(limit_address='10.0.0.1('), CLIENTS, None),
            (dict(limit_address='"'), CLIENTS, None),
            (dict(limit_address='a' * 2000), CLIENTS, None),
            (dict(limit_address='*(rw,no_root_squash,insecure) 10.0.0.1'), CLIENTS, None),
            (dict(limit_address='10.0.0.1,10.0.0.2'), CLIENTS, None),
            (dict(limit_address='rw=10.0.0.1'), CLIENTS, None),
            (dict(limit_address='10.0.0.1 -ro'), CLIENTS, None),
            (dict(limit_address=u'10.0.0.1\u00a010.0.0.2'), CLIENTS, None),
            (dict(limit_address='10.0.0.1(', user='redis'), CLIENTS, None),
            (dict(user='redis'), 'The specified user does not exist on this system: redis', None),
        ]

    def test_failures_in_their_order(self):
        for name in ('new\nline', 'tab\there', b'caf\xe9', b'caf\xe9\n'):
            os.mkdir(name)
        self.write_store([share('a', ps='old')])
        before = read(STORE)
        for changes, create_text, modify_text in self.cases():
            for action, text in (('create_share', create_text), ('modify_share', modify_text or create_text)):
                self.write_file.calls[:] = []
                # A name each action accepts, so that any check may decide.
                fields = dict(share_name='b' if action == 'create_share' else 'a')
                fields.update(changes)
                reply = getattr(self.subject, action)(self.request(**fields))
                self.assertReply(reply, False, text)
                self.assertNothingWritten(before)

    def test_the_full_width_colon(self):
        reply = self.subject.create_share(self.request(squash='x'))
        msg = reply['msg'] if PY2 else reply['msg'].encode('utf-8')
        self.assertIn(b'squash\xef\xbc\x9a[', msg)
        self.assertTrue(msg.endswith(b"'all_squash']"))

    def test_name_checks_come_last(self):
        os.mkdir('tab\there')
        os.mkdir(b'caf\xe9')
        self.write_store([share('a')])
        before = read(STORE)
        self.assertReply(self.subject.create_share(self.request(share_name=' a ', user='nobody')), False,
                         u'Supported values for user\uff1a' + USERS_LIST)
        self.assertReply(self.subject.create_share(self.request(share_name=' a ')), False,
                         'The specified share name already exists')
        self.assertReply(self.subject.modify_share(self.request(share_name='b', path='missing')), False,
                         'The specified directory does not exist!')
        self.assertReply(self.subject.modify_share(self.request(share_name='A')), False,
                         'The specified share name does not exist')
        # What the store must never hold is refused only after the name checks.
        for fields in (dict(user='redis'), dict(limit_address='a#b'), dict(path='tab\there'),
                       dict(limit_address='*(rw)'), dict(path='share'), dict(path=os.path.abspath('caf') + NOT_UTF8),
                       dict(limit_address=NOT_UTF8)):
            self.assertReply(self.subject.create_share(self.request(share_name='a', **fields)), False,
                             'The specified share name already exists')
            self.assertReply(self.subject.modify_share(self.request(share_name='A', **fields)), False,
                             'The specified share name does not exist')
        self.assertNothingWritten(before)
        self.assertReply(self.subject.create_share(self.request(share_name='A')), True, 'Created successfully!')

    def test_a_failed_write_of_the_store_is_reported(self):
        self.write_store([share('a'), share('b')])
        text = 'Failed to write the share store: plugin/velmora/config/share.json'
        for action, get in (('create_share', self.request(share_name='c')),
                            ('modify_share', self.request(share_name='a')),
                            ('remove_share', public.dict_obj(share_name='b'))):
            self.write_file.calls[:] = []
            # The store's write fails; the second call puts its text back.
            self.write_file.answers = [False, True]
            self.assertReply(getattr(self.subject, action)(get), False, text)
            self.assertEqual(self.write_file.args, [STORE, STORE])
        self.assertEqual(self.exec_shell.calls, [])
        self.assertEqual(public.read_log(), [])

    def test_arguments(self):
        get = self.request()
        for action in ('create_share', 'modify_share', 'remove_share', 'get_share_list'):
            method = getattr(self.subject, action)
            self.assertRaises(TypeError, method)
            self.assertRaises(TypeError, method, get, 1)
            self.assertRaises(TypeError, method, request=get)
        self.assertReply(self.subject.create_share(get=get), True, 'Created successfully!')


class CreateModifyTest(ShareTestCase):
    def test_values_are_trimmed_the_remark_is_not(self):
        pad = u'\u3000\u00a0 '
        fields = dict((k, pad + v + pad) for k, v in
                      [('share_name', 'a'), ('path', os.path.abspath('share')), ('limit_address', '10.0.0.0/8'),
                       ('rw_mode', 'ro'), ('sync_mode', 'async'), ('user', 'root'), ('squash', 'root_squash')])
        fields['ps'] = pad + 'remark' + pad
        start = int(time.time())
        self.assertReply(self.subject.create_share(public.dict_obj(**fields)), True, 'Created successfully!')
        record = self.store()[0]
        self.assertEqual(list(record.values())[:8],
                         ['a', os.path.abspath('share'), '10.0.0.0/8', 'ro', 'async', 'root', 'root_squash',
                          pad + 'remark' + pad])
        self.assertTrue(start <= record['addtime'] <= time.time())
        self.assertEqual(public.read_log(), [{'time': public.read_log()[0]['time'], 'type': 'NFS',
                                              'log': 'Create NFS directory share: a'}])

    def test_a_new_share_goes_first(self):
        self.write_store([share('x'), share('y')])
        self.subject.create_share(self.request(share_name='a'))
        self.assertEqual([r['share_name'] for r in self.store()], ['a', 'x', 'y'])
        self.assertEqual(self.store()[1:], [share('x'), share('y')])

    def test_empty_name_and_client_are_accepted(self):
        self.subject.create_share(self.request(share_name='', limit_address=''))
        self.assertEqual(self.store()[0]['share_name'], '')
        self.assertEqual(self.exports(), os.path.abspath('share') +
                         ' (rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)')

    def test_a_path_that_exports_escapes(self):
        os.mkdir('my share #1')
        path = os.path.abspath('my share #1')
        self.assertReply(self.subject.create_share(self.request(path=path)), True, 'Created successfully!')
        self.assertEqual(self.store()[0]['path'], path)
        self.assertEqual(self.exports(), LINE.format(path.replace(' ', r'\040').replace('#', r'\043'), 1000, 1010))

    def test_modify_replaces_the_record_in_place(self):
        self.write_store([share('x'), share('a', ps='old remark'), share('a', ps='second'), share('y')])
        start = int(time.time())
        reply = self.subject.modify_share(self.request(share_name=' a ', rw_mode='ro', ps='', user='root'))
        self.assertReply(reply, True, 'Successfully modified!')
        stored = self.store()
        self.assertEqual([r['share_name'] for r in stored], ['x', 'a', 'a', 'y'])
        changed = stored[1]
        self.assertEqual((changed['rw_mode'], changed['user'], changed['ps']), ('ro', 'root', ''))
        self.assertGreaterEqual(changed['addtime'], start)
        self.assertEqual(stored[2], share('a', ps='second'))
        self.assertEqual(public.read_log()[0]['log'], 'Modify NFS directory shares: a')

    def test_a_name_differing_in_case_is_new(self):
        self.write_store([share('a')])
        self.assertReply(self.subject.create_share(self.request(share_name='A')), True, 'Created successfully!')
        self.assertEqual([r['share_name'] for r in self.store()], ['A', 'a'])

    def test_an_unreadable_store_leaves_the_new_share_alone(self):
        write(STORE, 'broken')
        self.assertReply(self.subject.modify_share(self.request()), False, 'The specified share name does not exist')
        write(STORE, 'broken')
        self.subject.create_share(self.request())
        self.assertEqual([r['share_name'] for r in self.store()], ['a'])

    def test_non_ascii_names(self):
        name = u'caf\u00e9'
        self.subject.create_share(self.request(share_name=name))
        self.assertEqual(self.subject.get_share_find(public.dict_obj(share_name=name))['share_name'], name)
        self.assertReply(self.subject.create_share(self.request(share_name=name)), False,
                         'The specified share name already exists')
        self.assertReply(self.subject.modify_share(self.request(share_name=name)), True, 'Successfully modified!')
        self.assertReply(self.subject.remove_share(public.dict_obj(share_name=name)), True, 'Successfully deleted!')
        self.assertEqual(public.read_log()[-1]['log'], u'Delete NFS directory share: ' + name)


class ListFindTest(ShareTestCase):
    def test_list_for_the_host_and_for_methods(self):
        self.write_store([share('a'), share('b')])
        reply = self.subject.get_share_list(public.dict_obj())
        self.assertEqual(list(reply.keys()), ['list', 'ports'])
        self.assertEqual(reply['list'], [share('a'), share('b')])
        self.assertEqual(reply['ports'], PORTS)
        self.subject.get_accept_ports = None  # an internal listing must not ask
        self.assertEqual(self.subject.get_share_list(None), [share('a'), share('b')])
        self.assertEqual(self.subject.get_share_list(get=''), [share('a'), share('b')])

    def test_empty_store(self):
        self.assertEqual(self.subject.get_share_list(None), [])
        self.assertEqual(self.subject.get_share_list(public.dict_obj()), {'list': [], 'ports': PORTS})
        self.assertReply(self.subject.get_share_find(public.dict_obj(share_name='a')), False,
                         'The specified shared directory does not exist')
        self.assertReply(self.subject.remove_share(public.dict_obj(share_name='a')), False,
                         'The specified share name does not exist')

    def test_lookup(self):
        self.write_store([share('x'), share('a', ps='first'), share('a', ps='second')])
        find = self.subject.get_share_find
        # Host calls trim the request's name; internal ones compare it as given.
        self.assertEqual(find(public.dict_obj(share_name=u'\u3000a\u00a0 '))['ps'], 'first')
        self.assertEqual(find(share_name='a')['ps'], 'first')
        self.assertIs(find(share_name=' a'), False)
        self.assertIs(find(share_name='A'), False)
        self.assertIs(find(), False)
        self.assertIs(find(None, None), False)
        self.assertEqual(find(public.dict_obj(share_name='x'), share_name='a')['share_name'], 'x')
        self.assertReply(find(public.dict_obj(share_name='A')), False, 'The specified shared directory does not exist')
        self.assertReply(find(public.dict_obj(name='a')), False, "'Missing required parameter: share_name'")
        self.assertEqual(list(find(share_name='x').keys()), KEYS)

    def test_internal_calls_go_through_self_by_name(self):
        self.write_store([share('a')])
        calls = []
        self.subject.get_share_list = lambda get: calls.append(get) or [share('b')]
        self.subject.get_share_find = lambda get=None, share_name=None: calls.append(('find', get, share_name))
        self.assertEqual(type(self.subject).get_share_find(self.subject, share_name='b')['share_name'], 'b')
        self.subject.create_share(self.request(share_name=' c '))
        self.assertEqual(calls, [None, ('find', None, 'c'), None])


class RemoveTest(ShareTestCase):
    def test_removal_compares_the_name_unchanged(self):
        self.write_store([share('a'), share(' b '), share('a', ps='second')])
        remove = self.subject.remove_share
        self.assertReply(remove(public.dict_obj(share_name=' a ')), False, 'The specified share name does not exist')
        self.assertReply(remove(public.dict_obj(share_name='A')), False, 'The specified share name does not exist')
        self.assertReply(remove(public.dict_obj(share_name='a')), True, 'Successfully deleted!')
        self.assertEqual(self.store(), [share(' b '), share('a', ps='second')])
        self.assertReply(remove(public.dict_obj(share_name=' b ')), True, 'Successfully deleted!')
        self.assertEqual([e['log'] for e in public.read_log()],
                         ['Delete NFS directory share: a', 'Delete NFS directory share:  b '])

    def test_removal_reads_the_name_as_an_item(self):
        class Request(public.dict_obj):
            def __getitem__(self, key):
                return 'b' if key == 'share_name' else public.dict_obj.__getitem__(self, key)

        self.write_store([share('a'), share('b')])
        self.assertReply(self.subject.remove_share(Request(share_name='a')), True, 'Successfully deleted!')
        self.assertEqual(self.store(), [share('a')])
        self.assertEqual(public.read_log()[0]['log'], 'Delete NFS directory share: b')

    def test_removing_the_only_share(self):
        self.write_store([share('a')])
        self.assertReply(self.subject.remove_share(public.dict_obj(share_name='a')), True, 'Successfully deleted!')
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(self.exports(), '')
        self.assertEqual(self.exec_shell.args, [EXPORTFS])

    def test_missing_field_is_checked_before_loading(self):
        self.host('readFile', answers=['never'])
        self.assertReply(self.subject.remove_share(public.dict_obj()), False,
                         "'Missing required parameter: share_name'")
        self.assertEqual(public.readFile.calls, [])
