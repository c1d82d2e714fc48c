# -*- coding: utf-8 -*-
"""The share actions against the real exportfs, in the test sandbox: the
plug-in writes the box's /etc/exports and runs /usr/sbin/exportfs -avr."""
import os
import re
import shutil
import unittest

import public
import velmora_main

from helpers import PY2, SANDBOX_MISSING, sandbox
from share_fixture import check_all_shares_kept, create_concurrently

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
        self.box.write_exports('')
        self.addCleanup(shutil.rmtree, os.path.join(self.box.workdir, 'plugin'), True)
        self.addCleanup(shutil.rmtree, os.path.join(self.box.root, 'srv'), True)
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
