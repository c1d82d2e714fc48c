# -*- coding: utf-8 -*-
"""get_nfsstat and get_nfsiostat in the test sandbox, with the real nfsstat
and nfsiostat reading the kernel files of tests/sandbox/fixtures: the plug-in
reports what the tool printed, read by hand into the tables below."""
import io
import os
import unittest

import velmora_main

from helpers import SANDBOX_MISSING, sandbox
from stats_reference import KEYS

HERE = os.path.dirname(os.path.abspath(__file__))

# What nfsiostat -adp of nfs-utils 2.6.2 printed for each mountstats file: per
# mount, ops/s and rpc bklog, then ops/s, kB/s, kB/op, the count of retrans,
# avg RTT (ms) and avg exe (ms) of the read row and of the write row (0 for
# a row it did not print).
FIGURES = {
    'mountstats-v3': [
        ('/mnt/data', [0.633, 0.0, 0.019, 1.249, 64.250, 0, 4.0, 7.0, 0.006, 0.357, 64.293, 0, 5.0, 8.0])],
    'mountstats-v4': [
        ('/mnt/home', [0.439, 0.0, 0.046, 2.975, 64.250, 0, 2.0, 4.0, 0.014, 0.893, 64.293, 0, 8.0, 11.0])],
    'mountstats-mixed': [
        ('/mnt/data\\040files', [0.598, 0.0, 0.083, 5.354, 64.250, 0, 9.0, 13.0, 0.048, 3.107, 64.293, 0, 2.0, 3.0]),
        ('/mnt/home', [1.281, 0.0, 0.044, 2.856, 64.250, 0, 5.0, 9.0, 0.042, 2.679, 64.293, 0, 1.0, 3.0]),
        ('/mnt/data-again', [4.933, 0.0, 0.417, 26.771, 64.250, 0, 3.0, 5.0, 0.550, 35.361, 64.293, 0, 9.0, 13.0])],
    # Retransmissions and errors, and no WRITE line: the tool prints no write
    # row. The mount point /mnt/logs:2024 is cut at its ":".
    'mountstats-retrans': [
        ('/mnt/logs', [0.439, 0.0, 0.046, 2.975, 64.250, 480, 2.0, 4.0, 0, 0, 0, 0, 0, 0])],
    'mountstats-public-v3': [
        ('/local/mount/point', [239.929, 0.0, 3.366, 119.497, 35.503, 0, 4.383, 4.904,
                                0.014, 0.004, 0.281, 0, 1.239, 1.774])],
    'mountstats-public-v41': [
        ('/var/lib/kubelet/pods/1c2215a7-0d92-4df5-83ce-a807bcc2f8c8/volumes/kubernetes.io~nfs/'
         'home-automation--node-red-data--pv0001',
         [11.237, 0.0, 0.408, 21.038, 51.533, 0, 13.633, 13.724, 3.859, 458.559, 118.827, 0, 31.461, 1277.860])],
    # Two mounts of one export, a mount stacked on another (the tool prints
    # the mount point once), an autofs line.
    'mountstats-composite': [
        ('/local/mount/point', [239.929, 0.0, 3.366, 119.497, 35.503, 0, 4.383, 4.904,
                                0.014, 0.004, 0.281, 0, 1.239, 1.774]),
        ('/local/mount/point\\040two', [239.929, 0.0, 3.366, 119.497, 35.503, 0, 4.383, 4.904,
                                       0.014, 0.004, 0.281, 0, 1.239, 1.774]),
        ('/var/lib/kubelet/pods/1c2215a7-0d92-4df5-83ce-a807bcc2f8c8/volumes/kubernetes.io~nfs/'
         'home-automation--node-red-data--pv0001',
         [11.237, 0.0, 0.408, 21.038, 51.533, 0, 13.633, 13.724, 3.859, 458.559, 118.827, 0, 31.461, 1277.860]),
        ('/mnt/nfs/test', [239.929, 0.0, 3.366, 119.497, 35.503, 0, 4.383, 4.904,
                           0.014, 0.004, 0.281, 0, 1.239, 1.774]),
        ('<mountpoint>', [367.157, 0.0, 2088.718, 1547581.218, 740.924, 0, 11.832, 14.288, 0, 0, 0, 0, 0, 0])],
}

# What nfsstat -l of nfs-utils 2.6.2 printed for each /proc/net/rpc folder:
# per group its counters in order, "null" as "other".
COUNTERS = {
    'net-client-server': [
        ('nfs_v3_server', 'total 113641 other 10516 getattr 10505 setattr 2849 lookup 7524 access 2431 readlink 10021'
                          ' read 7227 write 5621 create 8602 mkdir 1276 symlink 7260 mknod 3828 remove 88 rmdir 5126'
                          ' rename 6413 link 2288 readdir 1870 readdirplus 1045 fsstat 2750 fsinfo 5841 pathconf 9493'
                          ' commit 1067'),
        ('nfs_v4_server', 'total 49240 other 3 compound 49237'),
        ('nfs_v4_servop', 'total 185945 access 580 close 4080 commit 4970 create 1615 delegpurge 1515 delegreturn 4450'
                          ' getattr 2900 getfh 2975 link 3380 lock 770 lockt 4640 locku 3820 lookup 385'
                          ' lookup_root 3385 nverify 4335 open 915 openattr 4600 open_conf 3675 open_dgrd 3820'
                          ' putfh 135 putpubfh 3870 putrootfh 3925 read 4100 readdir 925 readlink 3460 remove 1055'
                          ' rename 1345 renew 175 restorefh 3035 savefh 1660 secinfo 3230 setattr 1680 setcltid 3765'
                          ' setcltidconf 3940 verify 3105 write 4320 rellockowner 1865 bc_ctl 830 bind_conn 875'
                          ' exchange_id 3865 create_ses 1100 destroy_ses 250 free_stateid 4895 getdirdeleg 270'
                          ' getdevinfo 4870 getdevlist 820 layoutcommit 3500 layoutget 4810 layoutreturn 4755'
                          ' secinfononam 290 sequence 3445 set_ssv 4625 test_stateid 1340 want_deleg 3605'
                          ' destroy_clid 4715 reclaim_comp 3420 allocate 3430 copy 4315 copy_notify 2525'
                          ' deallocate 530 ioadvise 4335 layouterror 1020 layoutstats 4080 offloadcancel 705'
                          ' offloadstatus 2005 readplus 2450 seek 3075 write_same 2795'),
        ('nfs_v3_client', 'total 82089 other 4459 getattr 6839 setattr 126 lookup 6377 access 5250 readlink 6972'
                          ' read 245 write 70 create 3423 mkdir 4998 symlink 1036 mknod 1526 remove 2576 rmdir 1785'
                          ' rename 6377 link 5292 readdir 5362 readdirplus 2471 fsstat 5845 fsinfo 2135 pathconf 6146'
                          ' commit 2779'),
        ('nfs_v4_client', 'total 90774 other 1941 read 1857 write 1236 commit 102 open 531 open_conf 1266'
                          ' open_noat 1515 open_dgrd 2994 close 195 setattr 2316 fsinfo 1566 renew 2649'
                          ' setclntid 1563 confirm 915 lock 1719 lockt 2121 locku 867 access 2421 getattr 636'
                          ' lookup 2163 lookup_root 2160 remove 1341 rename 987 link 537 symlink 657 create 54'
                          ' pathconf 1470 statfs 2724 readlink 1341 readdir 2862 server_caps 2985 delegreturn 846'
                          ' getacl 1017 setacl 2319 fs_locations 2790 rel_lkowner 1248 secinfo 2916'
                          ' fsid_present 1926 exchange_id 2847 create_session 2586 destroy_session 1257'
                          ' sequence 984 get_lease_time 2304 reclaim_comp 1902 layoutget 645 getdevinfo 786'
                          ' layoutcommit 858 layoutreturn 1569 secinfo_no 264 test_stateid 90 free_stateid 1236'
                          ' getdevicelist 807 bind_conn_to_ses 1869 destroy_clientid 882 seek 2073 allocate 2808'
                          ' deallocate 1968 layoutstats 405 clone 1881')],
    'net-client-only': [
        ('nfs_v2_client', 'total 8307 other 761 getattr 415 setattr 858 root 37 lookup 776 readlink 940 read 38'
                          ' wrcache 185 write 156 create 366 remove 224 rename 303 link 243 symlink 372 mkdir 587'
                          ' rmdir 886 readdir 199 fsstat 961'),
        ('nfs_v3_client', 'total 17504 other 1278 getattr 1386 setattr 704 lookup 784 access 744 readlink 1096'
                          ' read 1450 write 228 create 1934 mkdir 458 symlink 390 mknod 712 remove 378 rmdir 1094'
                          ' rename 434 link 42 readdir 54 readdirplus 240 fsstat 390 fsinfo 606 pathconf 1690'
                          ' commit 1412'),
        ('nfs_v4_client', 'total 23249 other 748 read 329 write 960 commit 554 open 509 open_conf 963 open_noat 42'
                          ' open_dgrd 973 close 313 setattr 819 fsinfo 736 renew 821 setclntid 402 confirm 167'
                          ' lock 142 lockt 384 locku 632 access 474 getattr 359 lookup 364 lookup_root 5 remove 457'
                          ' rename 714 link 139 symlink 458 create 30 pathconf 761 statfs 802 readlink 944'
                          ' readdir 749 server_caps 733 delegreturn 428 getacl 216 setacl 117 fs_locations 338'
                          ' rel_lkowner 302 secinfo 611 fsid_present 571 exchange_id 55 create_session 916'
                          ' destroy_session 80 sequence 493 get_lease_time 165 reclaim_comp 997 layoutget 691'
                          ' getdevinfo 539 layoutcommit 62 layoutreturn 185')],
    'net-public-client-server': [
        ('nfs_v2_server', 'total 4582 other 2 getattr 69 lookup 4410 readdir 99 fsstat 2'),
        ('nfs_v3_server', 'total 3190 other 2 getattr 112 lookup 2719 access 111 readdir 27 readdirplus 216'
                          ' fsinfo 2 pathconf 1'),
        ('nfs_v4_server', 'total 10855 other 2 compound 10853'),
        ('nfs_v4_servop', 'total 33354 access 1098 close 2 getattr 8179 getfh 5896 lookup 5900 open 2 open_conf 2'
                          ' putfh 9609 putrootfh 2 read 150 readdir 1272 renew 1236 setcltid 3 setcltidconf 3'),
        ('nfs_v2_client', 'total 4582 other 2 getattr 69 lookup 4410 readdir 99 fsstat 2'),
        ('nfs_v3_client', 'total 4327403 other 1 getattr 4084749 setattr 29200 lookup 94754 access 32580'
                          ' readlink 186 read 47747 write 7981 create 8639 symlink 6356 remove 6962 rename 7958'
                          ' readdirplus 241 fsstat 4 fsinfo 4 pathconf 2 commit 39'),
        ('nfs_v4_client', 'total 5 other 1 setclntid 1 confirm 1 remove 2')],
    'net-busy-server': [
        ('nfs_v3_server', 'total 1355756861 other 84 getattr 253414826 setattr 11612033 lookup 88162237'
                          ' access 147421518 readlink 109847 read 606883959 write 183127783 create 11620524'
                          ' mkdir 290559 symlink 110168 remove 11837554 rmdir 213037 rename 2453880 link 4605041'
                          ' readdir 36226 readdirplus 12203037 fsstat 1305364 fsinfo 112 pathconf 56'
                          ' commit 20349016'),
        ('nfs_v4_server', 'total 548714 other 1 compound 548713'),
        ('nfs_v4_servop', 'total 1201722 access 104291 getattr 218574 getfh 3 lookup 3 putfh 548712 putrootfh 1'
                          ' readdir 330138'),
        ('nfs_v3_client', 'total 3876592425 other 6 getattr 2771008185 setattr 6518573 lookup 30642104'
                          ' access 58912420 readlink 7803209 read 724375072 write 142447159 create 1619205'
                          ' mkdir 141894 symlink 186579 remove 1495835 rmdir 147879 rename 1193310 link 10241'
                          ' readdir 436032 readdirplus 8176040 fsstat 121071857 fsinfo 27192 pathconf 13595'
                          ' commit 366038'),
        ('nfs_v4_client', 'total 671984448 other 4 read 75054580 write 94821112 commit 3097179 open 19908513'
                          ' open_noat 267878 close 17462518 setattr 58489468 fsinfo 16 lock 250 locku 142'
                          ' access 60140707 getattr 8571734 lookup 312814141 lookup_root 4 remove 69456'
                          ' rename 17157699 create 3701846 pathconf 12 statfs 46899 readlink 8 readdir 14219'
                          ' server_caps 28 delegreturn 303951 getacl 32636 exchange_id 9 create_session 6'
                          ' destroy_session 4 sequence 29293 get_lease_time 1 reclaim_comp 5 secinfo_no 4'
                          ' free_stateid 53 destroy_clientid 3 seek 70')],
}


def counters(text):
    words = text.split()
    return [(name, int(value)) for name, value in zip(words[::2], words[1::2])]


def rpc_files(name):
    """The nfs and nfsd files of a fixture folder; one missing is None."""
    folder = os.path.join(sandbox.box.FIXTURES, name, 'rpc')
    return dict((kind, sandbox.fixture(os.path.join(name, 'rpc', kind))
                 if os.path.exists(os.path.join(folder, kind)) else None) for kind in ('nfs', 'nfsd'))


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class RealToolsTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.box.clear_feeds()
        self.plugin = velmora_main.velmora_main()

    def test_figures_of_every_mountstats_file(self):
        for name, mounts in sorted(FIGURES.items()):
            self.box.clear_calls()
            self.box.feed_mountstats(sandbox.fixture(name))
            figures = self.plugin.get_nfsiostat()
            self.assertEqual([['-adp']], self.box.calls('nfsiostat'), name)
            self.assertEqual([(mount, list(zip(KEYS, [float(v) for v in values]))) for mount, values in mounts],
                             [(mount, list(iostat.items())) for mount, iostat in figures.items()], name)

    def test_counters_of_every_rpc_folder(self):
        for name, groups in sorted(COUNTERS.items()):
            self.box.clear_calls()
            self.box.feed_net_rpc(**rpc_files(name))
            found = self.plugin.get_nfsstat()
            self.assertEqual([['-l']], self.box.calls('nfsstat'), name)
            self.assertEqual([(key, counters(text)) for key, text in groups],
                             [(key, list(group.items())) for key, group in found.items()], name)

    def test_nothing_mounted_and_no_rpc_files_give_empty_maps(self):
        # The tool says "No NFS mount points were found", and finds no counter.
        self.box.feed_mountstats(sandbox.fixture('mountstats-v3').split('device 127.0.0.1')[0])
        self.assertEqual({}, self.plugin.get_nfsiostat())
        self.box.feed_net_rpc()
        self.assertEqual({}, self.plugin.get_nfsstat())


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class ToolsOffSbinTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    """Without /sbin/nfsstat and /sbin/nfsiostat the bare names are run, for
    the shell to find on its search path."""

    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        sbin = os.path.realpath('/sbin')
        # The box's own mount namespace: the machine keeps its folder.
        sandbox.run(['/bin/mount', '-n', '-t', 'tmpfs', 'no-sbin', sbin])
        self.addCleanup(sandbox.run, ['/bin/umount', '-n', sbin])
        self.bin = os.path.join(self.box.root, 'bin')
        self.plugin = velmora_main.velmora_main()

    def put_on_path(self, name, text):
        """A tool of that name first on the search path: it prints `text` and
        keeps its arguments in NAME.args."""
        path = os.path.join(self.bin, name)
        with io.open(path, 'w', encoding='utf-8') as f:
            f.write(u'#!/bin/sh\nprintf "%%s" "$*" >%s.args\ncat <<"EOF"\n%sEOF\n' % (path, text))
        os.chmod(path, 0o755)
        self.addCleanup(os.remove, path)
        self.addCleanup(os.remove, path + '.args')
        return path

    def test_the_shell_finds_no_tool_and_the_maps_are_empty(self):
        self.assertFalse(os.path.exists('/sbin/nfsstat') or os.path.exists('/sbin/nfsiostat'))
        self.assertEqual({}, self.plugin.get_nfsstat())
        self.assertEqual({}, self.plugin.get_nfsiostat())

    def test_the_tools_on_the_search_path_are_run(self):
        nfsstat = self.put_on_path('nfsstat', 'nfs v3 client        total:        7 \n')
        with io.open(os.path.join(HERE, 'fixtures', 'nfsiostat-2.6.2-public-v3.txt'), encoding='utf-8') as f:
            nfsiostat = self.put_on_path('nfsiostat', f.read())
        self.assertEqual({'nfs_v3_client': {'total': 7}}, self.plugin.get_nfsstat())
        self.assertEqual(['/local/mount/point'], list(self.plugin.get_nfsiostat()))
        for path, options in ((nfsstat, '-l'), (nfsiostat, '-adp')):
            with open(path + '.args') as f:
                self.assertEqual(options, f.read())


if __name__ == '__main__':
    unittest.main()
