# -*- coding: utf-8 -*-
"""get_mount_list in the test sandbox: mounts made by the plug-in's own
create_mount and to_mount (the box's mount stand-in turns each into a tmpfs
named after its export), the real df, and the real nfsiostat reading a fed
mountstats."""
import os
import shutil
import unittest

import public
import velmora_main

from helpers import SANDBOX_MISSING, read, sandbox
from mount_fixture import FIELDS, KEYS, STORE

MNT = os.path.join(sandbox.box.ROOT, 'mnt') if sandbox else None


def mountstats():
    """The fixture's three NFS mounts, moved under the box's mnt folder:
    "data\\040files", "home" and "data-again"."""
    return sandbox.fixture('mountstats-mixed').replace(' mounted on /mnt/', ' mounted on %s/' % MNT)


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class MountListSystemTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.box.clear_feeds()
        self.addCleanup(shutil.rmtree, os.path.join(self.box.workdir, 'plugin'), True)
        self.addCleanup(self.unmount_all)
        self.runs = []
        self.plugin = self.recorded()

    def recorded(self):
        """A new instance whose runner records each command line on the way:
        the listings of mounted file systems go this way."""
        plugin = velmora_main.velmora_main()
        runner = plugin.exec_shell

        def exec_shell(*args, **kwargs):
            self.runs.append(args[0])
            return runner(*args, **kwargs)
        plugin.exec_shell = exec_shell
        return plugin

    def unmount_all(self):
        for line in reversed(read('/proc/self/mounts').splitlines()):
            target = line.split()[1].replace('\\040', ' ')
            if target.startswith(MNT):
                sandbox.run(['/bin/umount', target])
        shutil.rmtree(MNT, True)

    def create(self, name, mount_path, nfs_path):
        reply = self.plugin.create_mount(public.dict_obj(**dict(
            FIELDS, mount_name=name, mount_path=mount_path, server_address='127.0.0.1', nfs_path=nfs_path)))
        self.assertEqual(reply['status'], True, reply)

    def test_each_mount_with_its_state_and_figures_found_as_typed(self):
        self.box.feed_mountstats(mountstats())
        # Created oldest first: the store, and the reply, hold them newest first.
        self.create('idle', MNT + '/idle', '/srv/nfs/idle')                  # neither mounted nor reported
        self.create('again', MNT + '/data-again', '/srv/nfs/data')           # reported, not mounted
        self.create('home', MNT + '/home/', '/srv/nfs/home')                 # mounted and reported, trailing "/"
        self.create('data', MNT + '/data files', '/srv/nfs/data')            # mounted and reported, a blank
        self.create('local', MNT + '/local', '/srv/nfs/local')               # mounted, not reported
        for name in ('data', 'home', 'local'):
            self.assertEqual(self.plugin.to_mount(public.dict_obj(mount_name=name)),
                             {'status': True, 'msg': 'Mounted successfully'}, name)
        text = read(STORE)
        report = self.plugin.get_nfsiostat()
        self.assertEqual(list(report.keys()), [MNT + '/data\\040files', MNT + '/home', MNT + '/data-again'])

        self.box.clear_calls()
        reply = self.recorded().get_mount_list(public.dict_obj())
        self.assertEqual(len(self.box.calls('nfsiostat')), 1)
        self.assertEqual([e['mount_name'] for e in reply], ['local', 'data', 'home', 'again', 'idle'])
        for entry in reply:
            self.assertEqual(list(entry.keys()), KEYS + ['mount_info', 'iostat'])

        info = dict((e['mount_name'], e['mount_info']) for e in reply)
        self.assertEqual(dict((name, value and (value['filesystem'], value['type'], value['mount_path']))
                              for name, value in info.items()),
                         {'local': ('127.0.0.1:/srv/nfs/local', 'tmpfs', MNT + '/local'),
                          'data': ('127.0.0.1:/srv/nfs/data', 'tmpfs', MNT + '/data files'),
                          'home': ('127.0.0.1:/srv/nfs/home', 'tmpfs', MNT + '/home'),
                          'again': False, 'idle': False})
        iostat = dict((e['mount_name'], e['iostat']) for e in reply)
        self.assertEqual(iostat, {'local': False, 'data': report[MNT + '/data\\040files'],
                                  'home': report[MNT + '/home'], 'again': report[MNT + '/data-again'],
                                  'idle': False})
        self.assertEqual(read(STORE), text)

    def test_the_report_runs_once_whatever_the_number_of_records(self):
        self.box.feed_mountstats(mountstats())
        for count in (0, 1, 30):
            for n in range(len(self.plugin.get_mount_config()), count):
                self.create('m%02d' % n, '%s/m%02d' % (MNT, n), '/srv/nfs/m%02d' % n)
            text = read(STORE)
            self.box.clear_calls()
            del self.runs[:]
            self.assertEqual(len(self.recorded().get_mount_list(None)), count)
            self.assertEqual(len(self.box.calls('nfsiostat')), 1, count)
            # df lists the box's own file systems: the first lookup fills the
            # new instance's cache, and an empty store looks nothing up.
            self.assertEqual(self.runs, ['df -B 1 -PT'] if count else [], count)
            self.assertEqual(read(STORE), text)
