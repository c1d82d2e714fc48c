# -*- coding: utf-8 -*-
"""The listing of mounted file systems and its cache, with exec_shell
replaced on the instance by a recorder (the plug-in calls it through the
instance, by name): what each listing command prints is the test's."""
import os

from helpers import PY2, PluginTestCase, Recorder

import velmora_main

DF = 'df -B 1 -PT'
NFS_TABLE = "mount -l|grep 'type nfs'"
KEYS = ['filesystem', 'type', 'size', 'used_size', 'available_size', 'used_pre', 'mount_path']

# Real output of df -B 1 -PT (Debian 12) with a tmpfs stand-in of an NFS mount
# whose export and mount point hold blanks.
DF_OUTPUT = (
    'Filesystem              Type         1-blocks        Used   Available Capacity Mounted on\n'
    'tmpfs                   tmpfs     25270341632           0 25270341632       0% /dev/shm\n'
    '/dev/vda                ext4     270553174016 17189261312 85556019200      17% /\n'
    '127.0.0.1:/srv/a b      tmpfs        16777216           0    16777216       0% /mnt/with blank\n'
    '127.0.0.1:/srv/data     tmpfs        16777216        4096    16773120       1% /mnt/data\n'
    '127.0.0.1:/srv/again    tmpfs        16777216           0    16777216       0% /mnt/data\n')

# Real output of mount -l|grep 'type nfs' (Debian 12) for an NFSv3 and an NFSv4.2 mount.
NFS_OUTPUT = (
    '127.0.0.1:/srv/v3 on /mnt/nfs3 type nfs (rw,relatime,vers=3,hard,proto=tcp,timeo=600,retrans=2)\n'
    '127.0.0.1:/srv/v 4 on /mnt/nfs 4 type nfs4 (rw,relatime,vers=4.2,hard,proto=tcp,timeo=600)\n')


def mount_info(*values):
    return dict(zip(KEYS, values))


class ListingTestCase(PluginTestCase):
    def listing(self, df='', nfs=''):
        """A plug-in whose exec_shell answers each listing command with the
        given standard output, and the recorder of its calls."""
        plugin = self.plugin()
        outputs = {DF: df, NFS_TABLE: nfs}
        calls = []

        def exec_shell(cmdstring, timeout=None, shell=True):
            calls.append((cmdstring, timeout))
            return outputs[cmdstring], 'error output is never read'
        plugin.exec_shell = exec_shell
        return plugin, calls


class GetDiskMountsTest(ListingTestCase):
    def test_df_lines_become_records_of_seven_texts_in_order(self):
        plugin, calls = self.listing(df=DF_OUTPUT, nfs=NFS_OUTPUT)
        mounts = plugin.get_disk_mounts()
        self.assertEqual(calls, [(DF, 3)])
        self.assertEqual(mounts, [
            mount_info('tmpfs', 'tmpfs', '25270341632', '0', '25270341632', '0%', '/dev/shm'),
            mount_info('/dev/vda', 'ext4', '270553174016', '17189261312', '85556019200', '17%', '/'),
            mount_info('127.0.0.1:/srv/a b', 'tmpfs', '16777216', '0', '16777216', '0%', '/mnt/with blank'),
            mount_info('127.0.0.1:/srv/data', 'tmpfs', '16777216', '4096', '16773120', '1%', '/mnt/data'),
            mount_info('127.0.0.1:/srv/again', 'tmpfs', '16777216', '0', '16777216', '0%', '/mnt/data'),
        ])
        for mount in mounts:
            self.assertEqual(list(mount.keys()), KEYS)
            for value in mount.values():
                self.assertIs(type(value), str)
        # The request, when the host gives one, is not read; the cache is untouched.
        self.assertEqual(plugin.get_disk_mounts(object()), mounts)
        self.assertNotIn('_mounts', plugin.__dict__)

    def test_the_mount_table_is_read_only_when_df_printed_nothing(self):
        cases = [
            # df's output, the mount table's, the commands run, the records.
            ('', NFS_OUTPUT, [DF, NFS_TABLE], [
                mount_info('127.0.0.1:/srv/v3', 'nfs', 0, 0, 0, '0%', '/mnt/nfs3'),
                # An NFSv4 line names its mount point too, and its type is nfs.
                mount_info('127.0.0.1:/srv/v 4', 'nfs', 0, 0, 0, '0%', '/mnt/nfs 4'),
            ]),
            ('', '', [DF, NFS_TABLE], []),
            # Any output at all is df's answer, even one in which nothing qualifies.
            ('\n', NFS_OUTPUT, [DF], []),
            ('Filesystem Type 1-blocks Used Available Capacity Mounted on\n', NFS_OUTPUT, [DF], []),
        ]
        for df, nfs, commands, expected in cases:
            with self.case(df=df, nfs=nfs):
                plugin, calls = self.listing(df=df, nfs=nfs)
                mounts = plugin.get_disk_mounts()
                self.assertEqual(calls, [(command, 3) for command in commands])
                self.assertEqual(mounts, expected)
                for mount in mounts:
                    self.assertEqual(list(mount.keys()), KEYS)

    def test_output_the_runner_left_undecoded_fails_as_a_split_of_it(self):
        if PY2:
            self.skipTest('on 2.7 the runner gives a byte string, which is a str, for any output')
        for df, nfs in ((b'\xff/ x', ''), ('', b'\xff on /m type nfs ')):
            plugin, _ = self.listing(df=df, nfs=nfs)
            self.assertRaises(TypeError, plugin.get_disk_mounts)


class GetMountTest(ListingTestCase):
    def test_the_cache_is_refilled_only_when_empty_or_forced(self):
        cached = [mount_info('s', 'nfs', 0, 0, 0, '0%', '/mnt/cached')]
        cases = [
            # what the instance holds before, force, whether df is run.
            (None, None, True),  # a new instance: the class's empty list
            ([], None, True),
            ([], False, True),
            (cached, None, False),
            (cached, False, False),
            (cached, 0, False),
            (cached, '', False),
            (cached, True, True),
            (cached, 1, True),
            (cached, 'yes', True),
        ]
        for before, force, lists in cases:
            with self.case(before=before, force=force):
                plugin, calls = self.listing(df=DF_OUTPUT)
                if before is not None:
                    plugin._mounts = before
                args = ('/mnt/data',) if force is None else ('/mnt/data', force)
                found = plugin.get_mount(*args)
                self.assertEqual(len(calls), 1 if lists else 0)
                if lists:
                    self.assertEqual(found['filesystem'], '127.0.0.1:/srv/data')
                    self.assertEqual(len(plugin._mounts), 5)
                else:
                    self.assertIsNone(found)
                    self.assertIs(plugin._mounts, before)
                self.assertEqual(velmora_main.velmora_main._mounts, [])

    def test_an_empty_listing_is_stored_and_listed_again_at_every_lookup(self):
        plugin, calls = self.listing()
        for n in range(1, 4):
            self.assertIsNone(plugin.get_mount('/mnt/data'))
            self.assertEqual(plugin._mounts, [])
            self.assertEqual(len(calls), 2 * n)

    def test_the_first_record_listed_at_the_mount_point_is_the_cached_one(self):
        plugin, _ = self.listing(df=DF_OUTPUT)
        found = plugin.get_mount(mount_path='/mnt/data', force=True)
        self.assertIs(found, plugin._mounts[3])
        self.assertIs(plugin.get_mount('/mnt/data'), found)

    def test_a_mount_point_is_found_whatever_way_it_was_typed(self):
        os.makedirs('mnt/rel')
        here = os.getcwd()
        listed = (DF_OUTPUT + 'h:/x tmpfs 1 0 1 0%% %s/mnt/rel\n' % here +
                  'h:/root tmpfs 1 0 1 0% /\n')
        cases = [
            ('/mnt/data', '127.0.0.1:/srv/data'),
            ('/mnt/data/', '127.0.0.1:/srv/data'),
            ('//mnt/data', '127.0.0.1:/srv/data'),
            ('/mnt//data//', '127.0.0.1:/srv/data'),
            ('/mnt/./data/.', '127.0.0.1:/srv/data'),
            ('/mnt/x/../data', '127.0.0.1:/srv/data'),
            ('/mnt/with blank/', '127.0.0.1:/srv/a b'),
            (u'/mnt/with blank', '127.0.0.1:/srv/a b'),
            ('mnt/rel/', 'h:/x'),
            ('./mnt/../mnt/rel', 'h:/x'),
            ('%s/mnt/rel' % here, 'h:/x'),
            ('/', '/dev/vda'),
            ('/..', '/dev/vda'),
            # Letter case, inner blanks and prefixes still tell mount points apart.
            ('/mnt/Data', None),
            ('/mnt/dat', None),
            ('/mnt/data2', None),
            ('/mnt/withblank', None),
            (' /mnt/data', None),
            ('', None),
        ]
        plugin, _ = self.listing(df=listed)
        for typed, source in cases:
            with self.case(typed=typed):
                found = plugin.get_mount(typed)
                self.assertEqual(found and found['filesystem'], source)

    def test_a_listed_mount_point_written_otherwise_is_found_too(self):
        plugin, _ = self.listing(df='h:/x nfs 1 0 1 0% /mnt/data/\n')
        self.assertEqual(plugin.get_mount('/mnt/data')['filesystem'], 'h:/x')

    def test_values_that_are_not_texts_are_compared_as_the_interpreter_does(self):
        plugin = self.plugin()
        plugin._mounts = [{'mount_path': 7}, {'mount_path': '/mnt/data'}]
        self.assertIs(plugin.get_mount(7), plugin._mounts[0])
        self.assertIsNone(plugin.get_mount(7.5))
        plugin._mounts = [{'filesystem': 'no mount_path'}]
        self.assertRaises(KeyError, plugin.get_mount, '/mnt/data')
        self.assertRaises(TypeError, plugin.get_mount)
