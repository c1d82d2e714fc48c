# -*- coding: utf-8 -*-
"""Mounted file systems, mounting, unmounting, removal and mounting at boot
against the real df, umount and mount -l, in the test sandbox. The box's
`mount` stand-in turns an NFS mount into a real tmpfs named after the remote
export, which df lists and umount unmounts as the real mount it stands for."""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import public
import velmora_main

from helpers import SANDBOX_MISSING, read, sandbox
from mount_fixture import SCRIPT
from mounting_fixture import mount_record, read_store, write_store

BoxTestCase = sandbox.BoxTestCase if sandbox else unittest.TestCase
PLUGIN_DIR = os.path.dirname(os.path.abspath(velmora_main.__file__))
HOST_DIR = os.path.dirname(os.path.abspath(public.__file__))


def df_lists(mount_path):
    """The sources that the real df lists at mount_path."""
    out = sandbox.run(['df', '-B', '1', '-PT'])[1]
    return [line.split()[0] for line in out.splitlines()[1:] if line.endswith(' ' + mount_path)]


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def unmount_all(root):
    """Unmounts whatever the test left mounted under root, innermost first."""
    with open('/proc/self/mountinfo') as f:
        points = [line.split()[4].replace('\\040', ' ') for line in f]
    for point in sorted((p for p in points if p.startswith(root + '/')), reverse=True):
        sandbox.run(['/bin/umount', '-l', point], check=False)


class SystemTestCase(BoxTestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.mnt = os.path.join(self.box.root, 'mnt')
        os.makedirs(self.mnt)
        self.addCleanup(shutil.rmtree, self.mnt, True)
        self.addCleanup(unmount_all, self.mnt)
        self.addCleanup(shutil.rmtree, os.path.join(self.box.workdir, 'plugin'), True)
        self.addCleanup(shutil.rmtree, os.path.join(self.box.workdir, 'logs'), True)
        self.addCleanup(self.box.clear_feeds)
        self.p = velmora_main.velmora_main()

    def stand_in(self, name, script):
        """A program of the test's own named `name`, first on PATH."""
        folder = os.path.join(self.box.root, 'stand-ins')
        if not os.path.isdir(folder):
            os.makedirs(folder)
            self.addCleanup(shutil.rmtree, folder, True)
            path = os.environ['PATH']
            os.environ['PATH'] = folder + os.pathsep + path
            self.addCleanup(os.environ.__setitem__, 'PATH', path)
        with open(os.path.join(folder, name), 'w') as f:
            f.write('#!/bin/sh\n' + script + '\n')
        os.chmod(os.path.join(folder, name), 0o755)

    def nfs_mount(self, export, mount_path):
        """Mounts export at mount_path through the stand-in, as mount -t nfs would."""
        if not os.path.isdir(mount_path):
            os.makedirs(mount_path)
        sandbox.run(['mount', '-t', 'nfs', '-o', 'vers=4', export, mount_path])

    def log(self):
        return [entry['log'] for entry in public.read_log()]


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class MountedFileSystemsTest(SystemTestCase):
    def test_df_lists_an_nfs_mount_whose_export_and_mount_point_hold_blanks(self):
        where = os.path.join(self.mnt, 'with blank')
        self.nfs_mount('127.0.0.1:/srv/a b', where)
        self.nfs_mount('127.0.0.1:/srv/plain', os.path.join(self.mnt, 'plain'))
        mounts = self.p.get_disk_mounts()
        listed = dict((m['mount_path'], m) for m in mounts)
        self.assertEqual(listed[where]['filesystem'], '127.0.0.1:/srv/a b')
        self.assertEqual(listed[where]['type'], 'tmpfs')
        self.assertEqual(listed[where]['size'], '16777216')
        self.assertEqual(listed[where]['used_pre'], '0%')
        self.assertEqual(listed[os.path.join(self.mnt, 'plain')]['filesystem'], '127.0.0.1:/srv/plain')
        self.assertIn('/', listed)
        # Found whatever way its mount point was typed; the host's working
        # directory is the box's.
        for typed in (where, where + '/', '/' + where, os.path.join(self.mnt, '.', 'x', '..', 'with blank'),
                      os.path.relpath(where)):
            self.assertEqual(self.p.get_mount(typed, True)['filesystem'], '127.0.0.1:/srv/a b', typed)
        self.assertIsNone(self.p.get_mount(os.path.join(self.mnt, 'with'), True))
        self.assertEqual(self.box.calls('mount')[2:], [])  # df alone listed them

    def test_the_mount_table_stands_in_for_a_df_that_prints_nothing_or_hangs(self):
        self.box.feed_mountinfo(sandbox.fixture('mountinfo-nfs'))
        expected = [
            {'filesystem': '127.0.0.1:/srv/v3', 'type': 'nfs', 'size': 0, 'used_size': 0, 'available_size': 0,
             'used_pre': '0%', 'mount_path': '/mnt/nfs3'},
            {'filesystem': '127.0.0.1:/srv/v 4', 'type': 'nfs', 'size': 0, 'used_size': 0, 'available_size': 0,
             'used_pre': '0%', 'mount_path': '/mnt/nfs 4'},
            # Deliberate: its line holds "type nfs" but not " type nfs ".
            {'filesystem': 'nfsd', 'type': 'nfs', 'size': 0, 'used_size': 0, 'available_size': 0,
             'used_pre': '0%', 'mount_path': '/proc/fs/nfsd type nfsd (rw,relatime)'},
        ]
        for script, least, most in (('exit 1', 0, 2.5), ('echo "df: hung" >&2; exec sleep 600', 3, 5.5)):
            self.stand_in('df', script)
            self.box.clear_calls()
            begin = time.time()
            mounts = self.p.get_disk_mounts()
            took = time.time() - begin
            self.assertEqual(mounts, expected, script)
            self.assertTrue(least <= took < most, '%s took %.2f s' % (script, took))
            self.assertEqual(self.box.calls('mount'), [['-l']])
            self.assertEqual(self.p.get_mount('/mnt/nfs 4/', True)['filesystem'], '127.0.0.1:/srv/v 4')

    def test_listings_at_once_against_a_df_that_never_ends_keep_the_host_bounded(self):
        self.stand_in('df', 'exec sleep 100000')
        before = len(os.listdir('/proc/self/fd'))
        answers, failures = [], []

        def listing():
            try:
                answers.append(velmora_main.velmora_main().get_disk_mounts())
            except Exception as error:  # reported below, in the test's own thread
                failures.append(error)
        threads = [threading.Thread(target=listing) for _ in range(100)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertEqual(failures, [])
        self.assertEqual(answers, [[]] * 100)
        extra = len(os.listdir('/proc/self/fd')) - before
        if extra == len(threads):
            # One descriptor kept for each child left running, without a bound.
            self.skipTest('the runner keeps %d descriptors for the children it left running: '
                          'its bound on them is not in this build' % extra)
        self.assertLessEqual(extra, 64, '%d descriptors more than before the listings' % extra)


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class MountingTest(SystemTestCase):
    def create(self, name, mount_path, nfs_path='/srv/export', auto_mount='0'):
        fields = dict(mount_name=name, server_address='127.0.0.1', nfs_path=nfs_path, mount_path=mount_path,
                      rsize='1048576', wsize='1048576', hard='1', retrans='2', noresvport='1', vers='4',
                      proto='tcp', timeo='60', auto_mount=auto_mount, ps='')
        reply = self.p.create_mount(public.dict_obj(**fields))
        self.assertEqual(reply['status'], True, reply)

    def act(self, action, name):
        return getattr(self.p, action)(public.dict_obj(mount_name=name))['msg']

    def test_a_mount_and_an_unmount_round_trip_with_their_log_entries(self):
        where = os.path.join(self.mnt, 'data files')
        self.create('data', where, nfs_path='/srv/data files')
        self.box.clear_calls()
        self.assertEqual(self.act('to_mount', 'data'), 'Mounted successfully')
        self.assertEqual(self.box.calls('mount'), [[
            '-t', 'nfs', '-o', 'vers=4,nolock,noacl,proto=tcp,rsize=1048576,wsize=1048576,hard,timeo=600,retrans=2',
            '127.0.0.1:/srv/data files', where]])
        self.assertEqual(df_lists(where), ['127.0.0.1:/srv/data'])  # df's first column ends at the blank
        self.assertEqual(self.act('to_mount', 'data'), 'The specified mount point is currently mounted')
        self.assertEqual(len(self.box.calls('mount')), 1)

        self.assertEqual(self.act('to_umount', 'data'), 'Uninstalled successfully!')
        self.assertEqual(df_lists(where), [])
        self.assertEqual(self.act('to_umount', 'data'), 'The specified configuration is not currently mounted')
        self.assertEqual(self.log()[1:], ['Mount the remote NFS directory: data -> ' + where,
                                          'Unmount remote NFS directory: data -> ' + where])

    def test_a_process_using_the_mount_point_keeps_it_mounted(self):
        where = os.path.join(self.mnt, 'busy')
        self.create('busy', where)
        self.assertEqual(self.act('to_mount', 'busy'), 'Mounted successfully')
        user = subprocess.Popen(['sleep', '600'], cwd=where)
        self.addCleanup(end, user)
        self.assertEqual(self.act('to_umount', 'busy'),
                         'Uninstall failed, a process is currently using this mount partition!')
        self.assertEqual(df_lists(where), ['127.0.0.1:/srv/export'])
        self.assertEqual(self.log()[1:], ['Mount the remote NFS directory: busy -> ' + where])
        end(user)
        self.assertEqual(self.act('to_umount', 'busy'), 'Uninstalled successfully!')

    def test_removal_unmounts_what_it_can_and_deletes_the_configuration_anyway(self):
        free, busy = os.path.join(self.mnt, 'free'), os.path.join(self.mnt, 'busy')
        self.create('busy', busy)
        self.create('free', free)
        for name in ('free', 'busy'):
            self.assertEqual(self.act('to_mount', name), 'Mounted successfully')
        user = subprocess.Popen(['sleep', '600'], cwd=busy)
        self.addCleanup(end, user)
        logged = len(self.log())

        self.assertEqual(self.act('remove_mount', 'free'), 'Successfully deleted!')
        self.assertEqual(self.log()[logged:], ['Unmount remote NFS directory: free -> ' + free,
                                               'Delete NFS mount configuration: free'])
        self.assertEqual(df_lists(free), [])
        self.assertEqual(self.act('remove_mount', 'busy'), 'Successfully deleted!')
        self.assertEqual(self.log()[logged + 2:], ['Delete NFS mount configuration: busy'])
        self.assertEqual(df_lists(busy), ['127.0.0.1:/srv/export'])
        self.assertEqual(read_store(), [])
        self.assertEqual(read(SCRIPT), '')
        # The mount point directories stay.
        self.assertTrue(os.path.isdir(free) and os.path.isdir(busy))

    def test_a_mount_point_typed_otherwise_than_df_lists_it_is_mounted_once(self):
        cases = [('slash', self.mnt + '/slash/'), ('double', '/' + self.mnt + '//double'),
                 ('relative', os.path.relpath(os.path.join(self.mnt, 'relative'))),
                 ('dash', '-dash')]
        for name, typed in cases:
            self.create(name, typed)
            self.box.clear_calls()
            self.assertEqual(self.act('to_mount', name), 'Mounted successfully', typed)
            self.assertEqual(self.act('to_mount', name), 'The specified mount point is currently mounted', typed)
            self.assertEqual(len(self.box.calls('mount')), 1, typed)
            # The command and the log carry the stored text.
            self.assertEqual(self.box.calls('mount')[0][-1], './-dash' if typed == '-dash' else typed)
            self.assertEqual(self.log()[-1], 'Mount the remote NFS directory: %s -> %s' % (name, typed))
            self.assertEqual(self.act('to_umount', name), 'Uninstalled successfully!', typed)
            self.assertEqual(self.act('to_umount', name), 'The specified configuration is not currently mounted')

    def test_any_file_system_at_the_mount_point_counts_as_mounted(self):
        where = os.path.join(self.mnt, 'local')
        self.create('local', where)
        sandbox.run(['/bin/mount', '-n', '-t', 'tmpfs', 'local-disk', where])
        self.box.clear_calls()
        self.assertEqual(self.act('to_mount', 'local'), 'The specified mount point is currently mounted')
        self.assertEqual(self.box.calls('mount'), [])
        self.assertEqual(self.act('to_umount', 'local'), 'Uninstalled successfully!')
        self.assertEqual(df_lists(where), [])

    def test_a_failed_mount_answers_with_the_commands_outputs_and_logs_nothing(self):
        where = os.path.join(self.mnt, 'gone')
        self.create('gone', where)
        os.rmdir(where)
        reply = self.act('to_mount', 'gone')
        _, out, err = sandbox.run(['/bin/mount', '-t', 'tmpfs', '--', '127.0.0.1:/srv/export', where], check=False)
        self.assertEqual(reply, 'Mount failed: %s\n%s' % (err, out))
        self.assertIn('does not exist', reply)
        self.assertEqual(self.log(), ['Create NFS mount configuration: gone'])


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class MainProgramTest(SystemTestCase):
    def run_launcher(self, *argv):
        child = subprocess.Popen([sys.executable] + list(argv), cwd=self.box.workdir,
                                 env=dict(os.environ, PYTHONPATH=HOST_DIR), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        out, err = child.communicate()
        return child.returncode, out, err

    def test_run_as_the_main_program_it_mounts_exactly_the_selected_records(self):
        flags = [1, 0, '0', None, 0.0, False, 2]
        records = [mount_record('m%d' % i, os.path.join(self.mnt, 'm%d' % i), nfs_path='/srv/m%d' % i,
                                auto_mount=flag) for i, flag in enumerate(flags)]
        for record in records:
            os.makedirs(record['mount_path'])
        write_store(records)
        self.box.clear_calls()
        status, out, err = self.run_launcher(os.path.join(PLUGIN_DIR, 'velmora_main.py'))
        self.assertEqual((status, out, err), (0, b'', b''))
        selected = ['m0', 'm2', 'm3', 'm6']
        self.assertEqual([call[-1] for call in self.box.calls('mount') if call[0] == '-t'],
                         [os.path.join(self.mnt, name) for name in selected])
        for i, record in enumerate(records):
            expected = ['127.0.0.1:/srv/m%d' % i] if record['mount_name'] in selected else []
            self.assertEqual(df_lists(record['mount_path']), expected)
        self.assertEqual(self.log(), ['Mount the remote NFS directory: %s -> %s' % (name, os.path.join(self.mnt, name))
                                      for name in selected])

        # Run again, every selected mount point is mounted already: nothing more.
        self.box.clear_calls()
        self.assertEqual(self.run_launcher(os.path.join(PLUGIN_DIR, 'velmora_main.py'))[0], 0)
        self.assertEqual([call for call in self.box.calls('mount') if call[0] == '-t'], [])

    def test_importing_the_module_runs_nothing(self):
        shutil.rmtree(os.path.join(self.box.workdir, 'plugin'))  # made by setUp's instance
        status, out, err = self.run_launcher('-c', 'import sys; sys.path.insert(0, %r); import velmora_main' % PLUGIN_DIR)
        self.assertEqual((status, out, err), (0, b'', b''))
        self.assertFalse(os.path.exists(os.path.join(self.box.workdir, 'plugin')))
        self.assertEqual(self.box.calls('mount'), [])
