# -*- coding: utf-8 -*-
import json
import os
import stat
import sys
import time
from collections import OrderedDict

import public

from helpers import CONFIG, PY2, read, write
from mount_fixture import (FIELDS, KEYS, OPTIONS, SCRIPT, STORE, STORE_FAILED, MountTestCase, command,
                           create_concurrently, load, mount)


def native(text):
    """A request field as a 2.7 panel sends it: a native str."""
    return text.encode('utf-8') if PY2 and not isinstance(text, str) else text


class StoreTextTest(MountTestCase):
    def test_store_and_script_text(self):
        remark = u'caf\u00e9 \U0001F600 "q" \\ \t'
        reply = self.subject.create_mount(self.request(ps=remark, nfs_path=' /srv/x '))
        self.assertReply(reply, True, 'Created successfully!')
        text = read(STORE)
        stored = load(text)
        self.assertEqual(list(stored[0].keys()), KEYS)
        expected = mount('a', nfs_path=' /srv/x ', ps=remark, addtime=stored[0]['addtime'])
        self.assertEqual(text, json.dumps([expected]))
        self.assertIn(r'"ps": "caf\u00e9 \ud83d\ude00 \"q\" \\ \t"', text)
        self.assertEqual(self.script(), "mount -t nfs -o %s '10.0.0.5: /srv/x ' 'mnt/a'" % OPTIONS.format('hard,'))

        self.subject.create_mount(self.request(mount_name='b', mount_path='mnt/b', auto_mount='0'))
        stored = self.store()
        self.assertEqual([r['mount_name'] for r in stored], ['b', 'a'])
        self.assertEqual(read(STORE), json.dumps(stored))
        self.assertEqual(self.script(), '\n'.join(self.subject.get_mount_cmd(r) for r in stored))
        self.assertEqual(self.script().count('\n'), 1)

    def test_saving_an_empty_list(self):
        self.write_store([mount('a')])
        self.assertIs(self.subject.save_mount_config([]), True)
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(self.script(), '')
        self.assertEqual(self.write_file.args, [STORE, SCRIPT])

    def test_stored_records_keep_their_key_order(self):
        odd = OrderedDict([('zeta', 1)] + list(mount('x').items()) + [('alpha', 2)])
        self.write_store([odd])
        loaded = self.subject.get_mount_config()
        self.assertEqual(list(loaded[0].keys()), ['zeta'] + KEYS + ['alpha'])
        self.subject.save_mount_config(loaded)
        self.assertEqual(read(STORE), json.dumps([odd]))
        self.assertEqual(self.script(), command(mount('x')))

    def test_the_script_is_built_from_the_file(self):
        self.write_store([mount('kept')])
        self.subject.get_mount_config = lambda: [mount('other')]
        type(self.subject).save_mount_config(self.subject, [mount('given')])
        # write_mount_conf reads through self.get_mount_config, as the save left it.
        self.assertEqual(self.script(), command(mount('other')))

    def test_a_record_lacking_a_key_keeps_the_old_script(self):
        self.subject.create_mount(self.request())
        before = self.script()
        broken = mount('b')
        del broken['mount_path']
        store = read(STORE)
        with self.assertRaises(KeyError) as caught:
            self.subject.save_mount_config([broken, mount('a')])
        self.assertEqual(caught.exception.args, ('mount_path',))
        # The change is undone: the store holds its previous text again.
        self.assertEqual((read(STORE), self.script()), (store, before))


class LoadingTest(MountTestCase):
    def test_missing_unreadable_and_odd_stores(self):
        os.remove(STORE)
        self.assertEqual(self.subject.get_mount_config(), [])
        self.assertFalse(os.path.exists(STORE))
        for text in ('', 'not json'):
            write(STORE, text)
            self.assertEqual(self.subject.get_mount_config(), [])
            self.assertEqual(read(STORE), '[]')
        kept = [n for n in os.listdir(CONFIG) if n.startswith('mount.json.broken-')]
        self.assertEqual([read(os.path.join(CONFIG, n)) for n in kept], ['not json'])
        write(STORE, '{"mount_name": "a"}')
        self.assertEqual(self.subject.get_mount_config(), {'mount_name': 'a'})


class CommandTest(MountTestCase):
    def test_the_hard_and_noresvport_rows(self):
        # (hard as stored, whether the list has "hard,"): equal to 1 as the interpreter compares.
        for hard, is_hard in ((1, True), (0, False), (2, False), (True, True), (1.0, True), ('1', False),
                              (None, False), (2 ** 64 + 1, False)):
            for noresvport in (0, 1):
                record = mount('a', hard=hard, noresvport=noresvport)
                self.assertEqual(self.subject.get_mount_cmd(record),
                                 "mount -t nfs -o %s '10.0.0.5:/srv/nfs' 'mnt/a'"
                                 % OPTIONS.format('hard,' if is_hard else ''), (hard, noresvport))

    def test_values_are_printed_as_stored(self):
        record = mount('a', vers=3, proto='udp', rsize=2 ** 70, wsize=1024, timeo=600, retrans=1, auto_mount=0)
        self.assertEqual(self.subject.get_mount_cmd(mount=record),
                         "mount -t nfs -o vers=3,nolock,noacl,proto=udp,rsize=%d,wsize=1024,hard,timeo=600,retrans=1"
                         " '10.0.0.5:/srv/nfs' 'mnt/a'" % 2 ** 70)
        # A value edited into the store by hand stays inside the option argument.
        self.assertEqual(self.subject.get_mount_cmd(mount('a', proto='tcp x;y'))[:25], "mount -t nfs -o 'vers=4,n")

    def test_quoting_and_a_mount_point_that_looks_like_an_option(self):
        for path, word in (('/m/it\'s', "'/m/it'\\''s'"), ('-o', "'./-o'"), ('--bind', "'./--bind'"),
                           (' -x', "' -x'"), (u'/m/caf\u00e9', u"'/m/caf\u00e9'")):
            line = self.subject.get_mount_cmd(mount('a', mount_path=path, nfs_path='-p'))
            if PY2:
                line = line.decode('utf-8')
            self.assertEqual(line, u"mount -t nfs -o %s '10.0.0.5:-p' %s" % (OPTIONS.format('hard,'), word))

    def test_a_record_lacking_a_key(self):
        for key in ('hard', 'vers', 'retrans', 'server_address', 'nfs_path', 'mount_path'):
            record = mount('a')
            del record[key]
            with self.assertRaises(KeyError) as caught:
                self.subject.get_mount_cmd(record)
            self.assertEqual(caught.exception.args, (key,))
        for key in ('mount_name', 'noresvport', 'auto_mount', 'ps', 'addtime'):
            record = mount('a')
            del record[key]
            self.assertEqual(self.subject.get_mount_cmd(record), command(mount('a')))


FLAGS = '[0, 1]'


class FailureTextTest(MountTestCase):
    # (fields changed, create_mount's text, modify_mount's where it differs);
    # a field given as None is left out.
    CASES = [
        (dict(ps=None), "'Missing required parameter: ps'", None),
        (dict(timeo=None, rsize=None), "'Missing required parameter: timeo'", None),
        (dict(mount_name=None, hard=None), "'Missing required parameter: mount_name'", None),
        (dict(rsize='512', wsize='1048576', hard='2'), 'rsize/wsize cannot be less than 1024', None),
        (dict(rsize='1048576', wsize='1023'), 'rsize/wsize cannot be less than 1024', None),
        (dict(hard='2', vers='5'), 'Supported values for head: ' + FLAGS, None),
        (dict(hard='-1'), 'Supported values for head: ' + FLAGS, None),
        (dict(noresvport='2', auto_mount='2'), 'Supported values for noresvport: ' + FLAGS, None),
        (dict(auto_mount='-1', retrans='0'), 'Supported values for auto_mount: ' + FLAGS, None),
        (dict(retrans='0', vers='2'), 'The value of the retrans parameter cannot be less than 1', None),
        (dict(vers='2', proto='x'), 'vers can only pass in 3 or 4', None),
        (dict(vers='5'), 'vers can only pass in 3 or 4', None),
        (dict(proto='TCP', timeo='0'), 'The proto parameter can only be passed in tcp or udp', None),
        (dict(timeo='0'), 'The timeo parameter value cannot be less than 1', None),
        (dict(timeo='-3'), 'The timeo parameter value cannot be less than 1', None),
        (dict(mount_name=' b ', server_address='-x'), 'The specified mount name already exists!',
         "server_address must not begin with '-'"),
        (dict(mount_name='z', mount_path='mnt/b', server_address='-x'), 'The specified mount path is already occupied',
         None),
        (dict(mount_name='z', server_address='-x'), "server_address must not begin with '-'",
         'The specified mount name does not exist'),
        # mount would hand such a source to mount.nfs as an option.
        (dict(server_address=' -o ro'), "server_address must not begin with '-'", None),
    ]

    def test_failures_in_their_order(self):
        self.write_store([mount('a'), mount('b')])
        before = read(STORE)
        for changes, create_text, modify_text in self.CASES:
            for action, text in (('create_mount', create_text), ('modify_mount', modify_text or create_text)):
                self.write_file.calls[:] = []
                # A name and a mount point that each action accepts, so that any check may decide.
                fields = dict(mount_name='c' if action == 'create_mount' else 'a', mount_path='mnt/c')
                fields.update(changes)
                reply = getattr(self.subject, action)(self.request(**fields))
                self.assertReply(reply, False, text)
                self.assertNothingWritten(before)

    def fail_writes_of(self, failing):
        """public.writeFile answering False for the path `failing`, once."""
        real, failed = self.write_file.real, []

        def write_file(path, text, *rest):
            if path == failing and not failed:
                failed.append(path)
                return False
            return real(path, text, *rest)
        self.write_file.real = write_file

    def test_a_failed_write_undoes_the_change(self):
        self.write_store([mount('a')])
        self.subject.write_mount_conf()
        before, script = read(STORE), self.script()
        for failing, text, writes in ((STORE, STORE_FAILED, [STORE, STORE]),
                                      (SCRIPT, 'Failed to write the mount script: ' + SCRIPT, [STORE, SCRIPT, STORE])):
            for action, name in (('create_mount', 'c'), ('modify_mount', 'a')):
                self.write_file.calls[:] = []
                self.fail_writes_of(failing)
                reply = getattr(self.subject, action)(self.request(mount_name=name, mount_path='mnt/' + name))
                self.assertReply(reply, False, text)
                # The store's previous text is back; nothing was rebuilt from the failed one.
                self.assertEqual(self.write_file.args, writes)
                self.assertEqual((read(STORE), self.script()), (before, script))
        self.assertEqual(public.read_log(), [])

    def test_arguments(self):
        get = self.request()
        for action in ('create_mount', 'modify_mount'):
            method = getattr(self.subject, action)
            self.assertRaises(TypeError, method)
            self.assertRaises(TypeError, method, get, 1)
            self.assertRaises(TypeError, method, request=get)
        self.assertRaises(TypeError, self.subject.is_exists_mount_path, 'a')
        self.assertRaises(TypeError, self.subject.get_mount_cmd)
        self.assertReply(self.subject.create_mount(get=get), True, 'Created successfully!')


class IntegerTest(MountTestCase):
    # int() takes these on 3.6 and 3.7, not a 2.7 str.
    PY3_ONLY = ['1_0', u'\u0663', u'\u3000 4\u00a0']

    def test_accepted_texts_are_read_as_the_interpreter_reads_them(self):
        big = '1' + '0' * 30
        cases = [('vers', ' 4 '), ('vers', '+3'), ('vers', '03'), ('vers', '\t4\n'), ('rsize', big),
                 ('wsize', '-0' + big), ('retrans', big), ('hard', '0000000000000000000001'),
                 ('timeo', big), ('timeo', ' 1 ')]
        if not PY2:
            cases += [('retrans', text) for text in self.PY3_ONLY]
        for n, (field, text) in enumerate(cases):
            name = 'm%d' % n
            reply = self.subject.create_mount(self.request(mount_name=name, mount_path='mnt/' + name,
                                                           **{field: native(text)}))
            if field == 'wsize':
                self.assertReply(reply, False, 'rsize/wsize cannot be less than 1024')
                continue
            self.assertReply(reply, True, 'Created successfully!')
            value = int(native(text)) * (10 if field == 'timeo' else 1)
            stored = self.store()[0]
            self.assertEqual((stored[field], type(stored[field])), (value, type(value)), (field, text))
            self.assertIn('"%s": %d' % (field, value), read(STORE))

    def test_refused_texts_raise_before_anything_is_made(self):
        cases = ['', ' ', '1.5', '0x10', 'abc', '1e3', '4 4', '--4']
        if PY2:
            cases += [native(text) for text in self.PY3_ONLY]
        for field in ('rsize', 'hard', 'timeo', 'auto_mount'):
            for text in cases:
                with self.assertRaises(ValueError) as caught:
                    self.subject.create_mount(self.request(mount_path='made/x', **{field: text}))
                try:
                    int(text)
                except ValueError as error:
                    self.assertEqual(str(caught.exception), str(error))
                self.assertFalse(os.path.exists('made'), (field, text))
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(self.write_file.calls, [])

    def test_timeo_is_stored_in_tenths(self):
        for n, (given, stored) in enumerate((('1', 10), ('100', 1000), ('60', 600))):
            name = 'm%d' % n
            self.subject.create_mount(self.request(mount_name=name, mount_path=name, timeo=given))
            self.assertEqual(self.store()[0]['timeo'], stored)
            self.assertIn(',timeo=%d,' % stored, self.script().split('\n')[0])


class MountPointTest(MountTestCase):
    def test_made_with_its_parents_before_the_checks_and_left_behind(self):
        old = os.umask(0o027)
        self.addCleanup(os.umask, old)
        reply = self.subject.create_mount(self.request(mount_path=' deep/er/point ', vers='5'))
        self.assertReply(reply, False, 'vers can only pass in 3 or 4')
        for path in ('deep', 'deep/er', 'deep/er/point'):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o750, path)
        self.assertEqual(read(STORE), '[]')
        # The unknown name of a change comes after the directory step too.
        self.assertReply(self.subject.modify_mount(self.request(mount_path='other')), False,
                         'The specified mount name does not exist')
        self.assertTrue(os.path.isdir('other'))

    def test_what_exists_is_left_as_it_is(self):
        write('file', 'x')
        reply = self.subject.create_mount(self.request(mount_path='file'))
        self.assertReply(reply, True, 'Created successfully!')
        self.assertEqual(read('file'), 'x')

    def test_a_mount_point_that_cannot_be_made(self):
        write('file', 'x')
        for path, error in (('', OSError), (' \t', OSError), ('file/sub', OSError)):
            self.assertRaises(error, self.subject.create_mount, self.request(mount_path=path))
        self.assertEqual(read(STORE), '[]')
        self.assertEqual(public.read_log(), [])

    def test_a_mount_point_that_looks_like_an_option(self):
        self.subject.create_mount(self.request(mount_path='-o'))
        self.assertTrue(os.path.isdir('-o'))
        self.assertEqual(self.store()[0]['mount_path'], '-o')
        self.assertTrue(self.script().endswith(" './-o'"))


class CreateModifyTest(MountTestCase):
    def test_values_are_trimmed_as_the_record_says(self):
        pad = u'\u3000\u00a0 '
        fields = dict((k, native(pad + v + pad)) for k, v in FIELDS.items())
        # 2.7's int() of a str strips ASCII white space only.
        for k in ('rsize', 'wsize', 'hard', 'retrans', 'noresvport', 'vers', 'timeo', 'auto_mount'):
            fields[k] = ' \t%s\n' % FIELDS[k] if PY2 else fields[k]
        start = int(time.time())
        self.assertReply(self.subject.create_mount(public.dict_obj(**fields)), True, 'Created successfully!')
        record = self.store()[0]
        self.assertEqual(list(record.values())[:14],
                         ['a', '10.0.0.5', pad + '/srv/nfs' + pad, 'mnt/a', 1048576, 1048576, 1, 2, 0, 4, 'tcp', 600,
                          1, pad + 'remark' + pad])
        self.assertTrue(start <= record['addtime'] <= time.time())
        log = public.read_log()
        self.assertEqual([(e['type'], e['log']) for e in log], [('NFS', 'Create NFS mount configuration: a')])

    def test_a_new_mount_goes_first_and_a_change_keeps_its_place(self):
        self.write_store([mount('x'), mount('a', ps='old'), mount('a', ps='second'), mount('y')])
        self.assertReply(self.subject.create_mount(self.request(mount_name='n', mount_path='mnt/n')), True,
                         'Created successfully!')
        start = int(time.time())
        reply = self.subject.modify_mount(self.request(mount_name=' a ', vers='3', ps=''))
        self.assertReply(reply, True, 'Successfully modified!')
        stored = self.store()
        self.assertEqual([r['mount_name'] for r in stored], ['n', 'x', 'a', 'a', 'y'])
        self.assertEqual((stored[2]['vers'], stored[2]['ps']), (3, ''))
        self.assertGreaterEqual(stored[2]['addtime'], start)
        self.assertEqual(stored[3], mount('a', ps='second'))
        self.assertEqual(self.script(), '\n'.join(self.subject.get_mount_cmd(r) for r in stored))
        self.assertEqual([e['log'] for e in public.read_log()],
                         ['Create NFS mount configuration: n', 'Modify NFS mount configuration: a'])

    def test_a_change_may_keep_or_move_its_mount_point(self):
        self.write_store([mount('a'), mount('b')])
        self.assertReply(self.subject.modify_mount(self.request(mount_name='a')), True, 'Successfully modified!')
        self.assertReply(self.subject.modify_mount(self.request(mount_name='a', mount_path='mnt/b')), False,
                         'The specified mount path is already occupied')
        self.assertReply(self.subject.modify_mount(self.request(mount_name='z', mount_path='mnt/b')), False,
                         'The specified mount path is already occupied')
        self.assertReply(self.subject.modify_mount(self.request(mount_name='a', mount_path='mnt/b/')), True,
                         'Successfully modified!')

    def test_empty_names_and_unchecked_values(self):
        reply = self.subject.create_mount(self.request(mount_name=' ', server_address='', nfs_path=''))
        self.assertReply(reply, True, 'Created successfully!')
        self.assertEqual(self.store()[0]['mount_name'], '')
        self.assertEqual(self.script(), "mount -t nfs -o %s ':' 'mnt/a'" % OPTIONS.format('hard,'))

    def test_an_unreadable_store(self):
        write(STORE, 'broken')
        self.assertReply(self.subject.modify_mount(self.request()), False, 'The specified mount name does not exist')
        write(STORE, 'broken')
        self.subject.create_mount(self.request())
        self.assertEqual([r['mount_name'] for r in self.store()], ['a'])

    def test_non_ascii_names(self):
        name = u'caf\u00e9'
        get = self.request(mount_name=native(name), mount_path=native(u'mnt/' + name))
        self.assertReply(self.subject.create_mount(get), True, 'Created successfully!')
        self.assertEqual(self.subject.get_mount_find(public.dict_obj(mount_name=native(name)))['mount_name'], name)
        self.assertReply(self.subject.create_mount(get), False, 'The specified mount name already exists!')
        self.assertReply(self.subject.modify_mount(get), True, 'Successfully modified!')
        self.assertEqual(public.read_log()[-1]['log'], u'Modify NFS mount configuration: ' + name)

    def test_internal_calls_go_through_self_by_name(self):
        calls = []
        self.subject.get_mount_find = lambda get=None, mount_name=None: calls.append(('find', get, mount_name))
        self.subject.is_exists_mount_path = lambda *args: calls.append(('path',) + args)
        self.subject.create_mount(self.request(mount_name=' c ', mount_path=' mnt/c '))
        self.assertEqual(calls, [('find', None, 'c'), ('path', 'c', 'mnt/c')])
        self.subject.modify_mount(self.request(mount_name='c'))
        self.assertEqual(calls[2:], [('path', 'c', 'mnt/a')])


class LookupTest(MountTestCase):
    def test_get_mount_find(self):
        self.write_store([mount('x'), mount('a', ps='first'), mount('a', ps='second')])
        find = self.subject.get_mount_find
        cases = [
            # (args, kwargs, the ps of the mount found, or the answer)
            ((public.dict_obj(mount_name=u'\u3000a\u00a0 '),), {}, 'first'),
            ((), dict(mount_name='a'), 'first'),
            ((), dict(mount_name=' a'), False),
            ((), dict(mount_name='A'), False),
            ((), {}, False),
            ((None, None), {}, False),
            ((public.dict_obj(mount_name='x'),), dict(mount_name='a'), ''),
            ((public.dict_obj(mount_name='A'),), {},
             {'status': False, 'msg': 'The specified mount information does not exist'}),
            ((public.dict_obj(name='a'),), {}, {'status': False, 'msg': "'Missing required parameter: mount_name'"}),
        ]
        for args, kwargs, answer in cases:
            found = find(*args, **kwargs)
            if isinstance(answer, str):
                self.assertEqual(list(found.keys()), KEYS)
                self.assertEqual(found['ps'], answer, (args, kwargs))
            else:
                self.assertEqual(found, answer, (args, kwargs))
                self.assertIs(type(found), type(answer))

    def test_an_empty_store(self):
        self.assertReply(self.subject.get_mount_find(public.dict_obj(mount_name='a')), False,
                         'The specified mount information does not exist')
        self.assertIs(self.subject.get_mount_find(mount_name='a'), False)
        self.assertIs(self.subject.is_exists_mount_path('a', 'mnt/a'), False)

    def test_the_field_is_checked_before_the_store_is_read(self):
        self.host('readFile', answers=['never'])
        self.assertReply(self.subject.get_mount_find(public.dict_obj()), False,
                         "'Missing required parameter: mount_name'")
        self.assertEqual(public.readFile.calls, [])

    def test_is_exists_mount_path(self):
        self.write_store([mount('a', 'mnt/a'), mount('b', 'mnt/b')])
        exists = self.subject.is_exists_mount_path
        for name, path, answer in (('a', 'mnt/a', False), ('c', 'mnt/a', True), ('c', 'mnt/b', True),
                                   ('b', 'mnt/a', True), ('c', 'mnt/a/', False), ('c', 'MNT/a', False),
                                   ('c', ' mnt/a', False)):
            self.assertIs(exists(name, path), answer, (name, path))
        self.assertIs(exists(mount_path='mnt/a', mount_name='c'), True)

    def test_the_mount_point_is_read_only_when_the_name_differs(self):
        record = mount('a')
        del record['mount_path']
        self.write_store([record])
        self.assertIs(self.subject.is_exists_mount_path('a', 'mnt/a'), False)
        self.assertRaises(KeyError, self.subject.is_exists_mount_path, 'b', 'mnt/a')


class StoreLockTest(MountTestCase):
    def test_no_mount_is_lost_when_many_are_created_at_once(self):
        for output, status in create_concurrently('mnt'):
            self.assertEqual(status, 0, output)
        names = ['mount-%03d' % n for n in range(200)]
        self.assertEqual(sorted(r['mount_name'] for r in self.store()), names, os.listdir(CONFIG))
        lines = self.script().split('\n')
        self.assertEqual(sorted(lines), sorted(command(mount(n, 'mnt/' + n[-3:])) for n in names))
        self.assertEqual(sorted(os.listdir('mnt')), [n[-3:] for n in names])
        # The lock needs no file of its own.
        self.assertEqual(sorted(os.listdir(CONFIG)), ['mount.json', 'mount_script.sh', 'share.json'])
