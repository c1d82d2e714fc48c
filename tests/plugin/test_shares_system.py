# -*- coding: utf-8 -*-
"""The share actions against the real exportfs, in the test sandbox: the
plug-in writes the box's /etc/exports and runs /usr/sbin/exportfs -avr."""
import errno
import json
import os
import re
import shutil
import unittest

import public
import velmora_main

from helpers import PY2, SANDBOX_MISSING, read, sandbox, write
from share_fixture import (CLIENTS, KEPT_UNREADABLE, NOT_UTF8, PATH_UTF8, STORE, STORE_FAILED, UNWRITABLE_SHARE,
                           check_all_shares_kept, create_concurrently, create_with_the_store_removed, load,
                           prepare_share_box)

IDS = dict((name, (uid, gid)) for name, uid, gid, _ in sandbox.USERS) if sandbox else {}
OCTAL = re.compile(r'\\([0-7]{3})')


def etab():
    """(path, client, options) of each export that exportfs recorded, its
    path's octal escapes decoded."""
    entries = []
    with open('/var/lib/nfs/etab', 'rb') as f:
        for line in f.read().decode('utf-8').splitlines():
            path, rest = line.split('\t')
            client, options = rest.rstrip(')').split('(')
            path = OCTAL.sub(lambda m: chr(int(m.group(1), 8)), path)
            entries.append((path, client, options.split(',')))
    return entries


def modes(options):
    """What a client's etab options grant: access, writes, squash, anonymous ids."""
    o = set(options)
    squash = 'all_squash' if 'all_squash' in o else 'root_squash' if 'root_squash' in o else 'no_root_squash'
    ids = dict(x.split('=') for x in options if x.startswith('anon'))
    return (o & set(['ro', 'rw']), o & set(['sync', 'async']), squash, (int(ids['anonuid']), int(ids['anongid'])))


# Names the box's /etc/hosts resolves; LONG is a client of 247 characters.
LONG = '.'.join(c * 60 for c in 'abcd') + '.lan'
HOSTS = ('127.0.0.1\tlocalhost\n::1\tlocalhost\n127.0.0.5\tclient-a.lan\n127.0.0.6\tweb1.lan\n'
         '127.0.0.7\t%s\n' % LONG)
# Every form of client, as exportfs writes each back to etab.
FORMS = ['client-a.lan', '127.0.0.9', '::1', 'fd00::1', '::ffff:127.0.0.1', '10.1.0.0/16', '10.2.0.0/255.255.0.0',
         'fd00::/8', '0.0.0.0/0', '@trusted', '*.lan', 'web?.lan', 'web[0-9].lan', 'db[!a-c].lan', LONG, '*']


def write_passwd(text):
    # The box's own file, bound over /etc/passwd.
    with open('/etc/passwd', 'w') as f:
        f.write(text)


def exportfs():
    """Runs exportfs -avr as the plug-in does; returns its error output."""
    return sandbox.run(['/usr/sbin/exportfs', '-avr'])[2]


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class RealExportfsTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        prepare_share_box(self)
        self.plugin = velmora_main.velmora_main()

    def create(self, name, path, user, client='127.0.0.1', **fields):
        values = dict(share_name=name, path=path, limit_address=client, rw_mode='rw', sync_mode='sync',
                      user=user, squash='all_squash', ps='')
        values.update(fields)
        return self.plugin.create_share(public.dict_obj(**values))

    def test_exportfs_accepts_every_line_and_reads_back_the_paths(self):
        srv = os.path.join(self.box.root, 'srv')
        shares = [
            ('plain', srv + '/plain', 'www', '127.0.0.1'),
            ('blank', srv + '/with blank', 'mysql', '127.0.0.0/8'),
            ('marks', srv + '/hash#quote"back\\slash', 'redis', '127.0.0.2'),
            ('accent', srv + u'/caf\u00e9', 'root', '127.0.0.3'),
        ]
        for name, path, user, client in shares:
            os.makedirs(path.encode('utf-8') if PY2 else path)
            self.assertEqual(self.create(name, path, user, client)['status'], True, name)

        self.assertEqual(len(self.box.read_exports().split('\n')), len(shares))
        self.assertEqual(exportfs(), '')
        expected = [(path, client, IDS[user]) for _, path, user, client in shares]
        found = [(path, client, (int(o['anonuid']), int(o['anongid'])))
                 for path, client, o in [(p, c, dict(x.split('=') for x in opts if '=' in x))
                                         for p, c, opts in etab()]]
        self.assertEqual(sorted(found), sorted(expected))

        # A change and a removal are applied as well.
        self.plugin.modify_share(public.dict_obj(share_name='blank', path=srv + '/with blank', limit_address='127.0.0.1',
                                                 rw_mode='ro', sync_mode='sync', user='www', squash='root_squash',
                                                 ps=''))
        self.plugin.remove_share(public.dict_obj(share_name='plain'))
        entries = dict(((path, client), options) for path, client, options in etab())
        self.assertNotIn((srv + '/plain', '127.0.0.1'), entries)
        self.assertIn('ro', entries[(srv + '/with blank', '127.0.0.1')])

    def test_every_client_form_is_exported_with_the_shares_own_modes(self):
        self.box.write_hosts(HOSTS)
        srv = os.path.join(self.box.root, 'srv')
        for name in ('all', 'one', 'none'):
            os.makedirs(os.path.join(srv, name))
        self.assertEqual(self.create('all', srv + '/all', 'mysql', ' '.join(FORMS), rw_mode='ro', sync_mode='async',
                                     squash='no_root_squash')['status'], True)
        self.assertEqual(self.create('one', srv + '/one', 'www', '127.0.0.2')['status'], True)
        self.assertEqual(self.create('none', srv + '/none', 'root', '', squash='root_squash')['status'], True)

        lines = self.box.read_exports().split('\n')
        # One client keeps the line it always had; so does an empty client list.
        self.assertEqual(lines[1], srv + '/one 127.0.0.2(rw,sync,all_squash,no_subtree_check,anonuid=1000,anongid=1010)')
        self.assertEqual(lines[0], srv + '/none (rw,sync,root_squash,no_subtree_check,anonuid=0,anongid=0)')
        # exportfs accepts the whole file; it only warns of the empty list.
        self.assertEqual([line for line in exportfs().splitlines() if 'No host name given' not in line], [])
        granted = dict(((path, client), modes(options)) for path, client, options in etab())
        expected = dict(((srv + '/all', client), (set(['ro']), set(['async']), 'no_root_squash', IDS['mysql']))
                        for client in FORMS)
        expected[(srv + '/one', '127.0.0.2')] = (set(['rw']), set(['sync']), 'all_squash', IDS['www'])
        expected[(srv + '/none', '*')] = (set(['rw']), set(['sync']), 'root_squash', IDS['root'])
        self.assertEqual(granted, expected)

    def test_a_client_text_that_would_break_or_widen_the_table_is_refused(self):
        srv = os.path.join(self.box.root, 'srv')
        os.makedirs(srv + '/kept')
        os.makedirs(srv + '/new')
        self.create('kept', srv + '/kept', 'www')
        exports, table = self.box.read_exports(), self.box.read_etab()
        for text in ('$(id)', '10.0.0.1(', '"', 'a' * 2000, '*(rw,no_root_squash,insecure) 10.0.0.1', 'a,b',
                     'rw=x', '-ro 10.0.0.1', LONG + 'x' * 9):
            self.assertEqual(self.create('new', srv + '/new', 'www', text)['msg'], CLIENTS, text)
            self.assertEqual(self.plugin.modify_share(public.dict_obj(
                share_name='kept', path=srv + '/kept', limit_address=text, rw_mode='rw', sync_mode='sync',
                user='www', squash='all_squash', ps=''))['msg'], CLIENTS, text)
        self.assertEqual((self.box.read_exports(), self.box.read_etab()), (exports, table))
        self.assertEqual(exportfs(), '')
        self.assertEqual([c for _, c, _ in etab()], ['127.0.0.1'])

    def test_a_path_whose_name_is_not_utf8_is_refused(self):
        name = os.path.join(self.box.root, 'srv', 'caf')
        os.makedirs(name.encode('ascii') + b'\xe9')
        self.assertEqual(self.create('x', name + NOT_UTF8, 'www')['msg'], PATH_UTF8)
        self.assertEqual(self.plugin.get_share_list(None), [])
        self.assertEqual(self.box.read_exports(), '')

    def test_a_share_user_the_system_lacks_is_refused(self):
        os.makedirs(os.path.join(self.box.root, 'srv', 'x'))
        with open('/etc/passwd') as f:
            kept = f.read()
        self.addCleanup(write_passwd, kept)
        write_passwd(''.join(line + '\n' for line in kept.splitlines() if not line.startswith('redis:')))
        reply = self.create('x', os.path.join(self.box.root, 'srv', 'x'), 'redis')
        self.assertEqual(reply['msg'], 'The specified user does not exist on this system: redis')
        self.assertEqual(self.plugin.get_share_list(None), [])
        self.assertEqual(self.box.read_exports(), '')

    def test_no_share_is_lost_when_many_are_created_at_once(self):
        srv = os.path.join(self.box.root, 'srv')
        for output, status in create_concurrently(srv, redirect=False):
            self.assertEqual(status, 0, output)
        check_all_shares_kept(self, srv, self.box.read_exports())
        self.assertEqual(exportfs(), '')
        self.assertEqual(len(etab()), 200)


class FailingMachineTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    """A change that the machine cannot complete leaves the store, /etc/exports
    and what exportfs exported as they were."""

    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        prepare_share_box(self)
        self.plugin = velmora_main.velmora_main()
        self.config = self.box.config_dir

    def request(self, name, ps='', client='127.0.0.1'):
        if not os.path.isdir(os.path.join(self.srv, name)):
            os.makedirs(os.path.join(self.srv, name))
        return public.dict_obj(share_name=name, path=os.path.join(self.srv, name), limit_address=client,
                               rw_mode='rw', sync_mode='sync', user='www', squash='all_squash', ps=ps)

    def changes(self, ps=''):
        return (('create_share', self.request('new', ps)), ('modify_share', self.request('a', ps)),
                ('remove_share', public.dict_obj(share_name='b')))

    def state(self):
        return (read(STORE) if os.path.exists(STORE) else None, self.box.read_exports(), self.box.read_etab())

    def fill_config_folder(self, store_text):
        """Mounts a tiny file system over the configuration folder holding
        the stores, store_text as share.json, and a file that takes all the
        room left."""
        mount = read(os.path.join(self.config, 'mount.json'))
        sandbox.run(['/bin/mount', '-n', '-t', 'tmpfs', '-o', 'size=64k', 'box-config', self.config])
        self.addCleanup(sandbox.run, ['/bin/umount', self.config])
        write(STORE, store_text)
        write(os.path.join(self.config, 'mount.json'), mount)
        fd = os.open(os.path.join(self.config, 'filler'), os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b'x' * 4096)
        except OSError as error:
            self.assertEqual(error.errno, errno.ENOSPC)
        finally:
            os.close(fd)

    def test_a_full_disk_leaves_the_store_and_the_exports(self):
        # Two shares whose store nearly fills its one page of memory: a
        # change that makes it longer needs another, which is not there.
        for name in ('a', 'b'):
            self.assertEqual(self.plugin.create_share(self.request(name, ps='x' * 1600))['status'], True)
        self.assertLess(len(read(STORE)), 4096)
        self.fill_config_folder(read(STORE))
        before = self.state()
        for action, get in self.changes(ps='y' * 3000)[:2]:
            self.assertEqual(getattr(self.plugin, action)(get)['msg'], STORE_FAILED, action)
            self.assertEqual(self.state(), before)
        self.assertEqual(len(etab()), 2)
        # A removal makes the store shorter: it fits, and is applied.
        self.assertEqual(self.plugin.remove_share(public.dict_obj(share_name='b'))['status'], True)
        self.assertEqual([c for p, c, _ in etab()], ['127.0.0.1'])

    def test_an_unreadable_store_with_no_room_for_its_copy_is_left_as_it_is(self):
        self.plugin.create_share(self.request('kept'))
        self.fill_config_folder('[{"share_name": "a", "path": ')
        before = self.state()
        self.assertEqual(self.plugin.get_share_list(None), [])
        for action, get in self.changes():
            self.assertEqual(getattr(self.plugin, action)(get)['msg'], KEPT_UNREADABLE, action)
        self.assertEqual(self.state(), before)
        self.assertEqual(sorted(os.listdir(self.config)), ['filler', 'mount.json', 'share.json'])
        # Once there is room the copy is kept and the store reset.
        os.remove(os.path.join(self.config, 'filler'))
        self.assertEqual(self.plugin.get_share_list(None), [])
        copies = [n for n in os.listdir(self.config) if n.startswith('share.json.broken-')]
        self.assertEqual([read(os.path.join(self.config, n)) for n in copies], [before[0]])
        self.assertEqual(read(STORE), '[]')

    def test_a_removed_configuration_folder_drops_no_export(self):
        for name in ('a', 'b'):
            self.plugin.create_share(self.request(name))
        before = self.state()[1:]
        shutil.rmtree(self.config)
        self.assertEqual(self.plugin.create_share(self.request('new'))['msg'], STORE_FAILED)
        self.assertEqual(self.state()[1:], before)
        self.assertFalse(os.path.exists(self.config))
        # A file where the folder was.
        write(self.config, '')
        self.assertEqual(self.plugin.create_share(self.request('new'))['msg'], STORE_FAILED)
        self.assertEqual(self.state()[1:], before)
        self.assertEqual(len(etab()), 2)

    def test_the_lock_holds_while_the_store_is_missing(self):
        for output, status in create_with_the_store_removed(self.srv):
            self.assertEqual(status, 0, output)
        self.assertEqual(sorted(r['share_name'] for r in load(read(STORE))), ['share-%d' % n for n in range(8)])
        self.assertEqual(len(self.box.read_exports().split('\n')), 8)
        self.assertEqual(exportfs(), '')
        self.assertEqual(len(etab()), 8)

    @unittest.skipIf(PY2, "2.7's codec writes a lone surrogate as UTF-8")
    def test_a_record_that_cannot_be_written_drops_no_export(self):
        for name in ('a', 'b'):
            self.plugin.create_share(self.request(name))
        shares = load(read(STORE))
        shares.insert(1, dict(shares[0], share_name='bad', path=u'/srv/caf\udce9'))
        write(STORE, json.dumps(shares))
        before = self.state()
        for action, get in self.changes():
            self.assertEqual(getattr(self.plugin, action)(get)['msg'], UNWRITABLE_SHARE + 'bad', action)
            self.assertEqual(self.state(), before)
        self.assertEqual(len(etab()), 2)
