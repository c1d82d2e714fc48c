# -*- coding: utf-8 -*-
"""show_ip_share_list in the test sandbox: the real showmount asking the
real rpcbind and rpc.mountd for the exports that create_share wrote."""
import os
import shutil
import signal
import stat
import threading
import time
import unittest

import public
import velmora_main

from helpers import SANDBOX_MISSING, sandbox
from share_fixture import native, prepare_share_box

UNREACHABLE = ('Unable to connect to the RPC service of the specified server, please check whether the port '
               '2049/111/32874-65535 of the server is allowed')
TOOL_MISSING = ('The showmount command is not found, please check if the [nfs-server] service is successfully '
                'installed')

# Records its argument vector as the box's stand-ins do and lists one export.
RECORDING_SHOWMOUNT = """#!/bin/sh
printf '%%s\\0' $# "$@" >> '%s'
echo '/srv/recorded *'
"""


def request(address):
    return public.dict_obj(server_address=address)


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class RealShowmountTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        prepare_share_box(self)
        self.addCleanup(self.box.stop, 'rpcbind')
        self.addCleanup(self.box.stop, 'mountd')
        self.plugin = velmora_main.velmora_main()

    def share(self, name, client):
        path = os.path.join(self.srv, name)
        os.makedirs(path)
        reply = self.plugin.create_share(public.dict_obj(
            share_name=name, path=path, limit_address=client, rw_mode='rw', sync_mode='sync', user='www',
            squash='all_squash', ps=''))
        self.assertEqual(reply['status'], True, reply)
        return path

    def timed(self, get):
        started = time.time()
        reply = self.plugin.show_ip_share_list(get)
        return reply, time.time() - started

    def test_lists_the_exports_that_create_share_wrote(self):
        expected = [{'path': self.share(name, client), 'limit_address': client}
                    for name, client in (('one', '127.0.0.1'), ('two', '127.0.0.0/8'), ('three', '*'))]
        self.box.start_rpcbind()
        self.box.start_mountd()
        reply, _ = self.timed(request(' 127.0.0.1\t'))
        # showmount sorts as it likes; each export is there once, as written.
        self.assertEqual(sorted(reply, key=lambda e: e['path']), sorted(expected, key=lambda e: e['path']))
        for entry in reply:
            self.assertEqual(list(entry.keys()), ['path', 'limit_address'])

    def test_without_rpcbind_the_connection_fails_at_once(self):
        self.share('one', '127.0.0.1')
        reply, seconds = self.timed(request('127.0.0.1'))
        self.assertEqual(reply, {'status': False, 'msg': UNREACHABLE})
        self.assertLess(seconds, 3)

    def test_a_stopped_rpcbind_fails_after_ten_seconds_without_holding_the_host(self):
        self.share('one', '127.0.0.1')
        os.kill(self.box.start_rpcbind(), signal.SIGSTOP)
        ticks = []
        done = threading.Event()

        def other_thread():
            while not done.is_set():
                ticks.append(time.time())
                time.sleep(0.05)
        thread = threading.Thread(target=other_thread)
        thread.start()
        try:
            reply, seconds = self.timed(request('127.0.0.1'))
        finally:
            done.set()
            thread.join()
        self.assertEqual(reply, {'status': False, 'msg': UNREACHABLE})
        self.assertTrue(9.9 <= seconds < 12, seconds)
        # The other thread ran all along: no gap of a second between its ticks.
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        self.assertGreater(len(ticks), 100)
        self.assertLess(max(gaps), 1.0)

    def test_a_missing_showmount_is_named_under_this_shell(self):
        empty = os.path.join(self.box.root, 'empty-bin')
        os.mkdir(empty)
        self.addCleanup(os.rmdir, empty)
        saved = os.environ['PATH']
        self.addCleanup(os.environ.__setitem__, 'PATH', saved)
        os.environ['PATH'] = empty
        reply = self.plugin.show_ip_share_list(request('127.0.0.1'))
        self.assertEqual(reply, {'status': False, 'msg': TOOL_MISSING})

    def test_the_address_reaches_showmount_as_one_unchanged_argument(self):
        folder = os.path.join(self.box.root, 'showmount-bin')
        os.mkdir(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        # Where box.calls() reads the records of a stand-in of that name.
        record = os.path.join(self.box.root, 'calls', 'showmount')
        script = os.path.join(folder, 'showmount')
        with open(script, 'w') as f:
            f.write(RECORDING_SHOWMOUNT % record)
        os.chmod(script, stat.S_IRWXU)
        saved = os.environ['PATH']
        self.addCleanup(os.environ.__setitem__, 'PATH', saved)
        os.environ['PATH'] = folder + os.pathsep + saved

        addresses = ['a b', "it's", 'say "hi"', '$(touch %s/ran)' % folder, '`id`', 'a;b|c&d>e', 'line\nbreak',
                     'back\\slash', '*', u'caf\u00e9']
        for address in addresses:
            reply = self.plugin.show_ip_share_list(None, address)
            self.assertEqual(reply, [{'path': '/srv/recorded', 'limit_address': '*'}], address)
        # A host's address is trimmed first.
        self.plugin.show_ip_share_list(request(' \t10.0.0.1 '))
        self.assertEqual(self.box.calls('showmount'), [['-e', native(a), '--no-headers'] for a in addresses + ['10.0.0.1']])
        self.assertFalse(os.path.exists(os.path.join(folder, 'ran')))
