"""Times get_mount_list on mount stores of 10, 100 and 1,000 mounts beside its
floor, and show_ip_share_list against the real rpcbind and rpc.mountd serving
1,000 exports beside exec_shell of the same showmount line.

    PYTHONPATH=plugin/velmora:host python bench/remote_bench.py [SIZE ...]

`cmake --build build --target bench` runs it under each interpreter.

The mount list runs with stand-ins of df and nfsiostat that print a listing
and a report covering every mount; its floor, timed in the same run and
interleaved with it, is what the call cannot do without: exec_shell of the df
stand-in, the host's ExecShell of the nfsiostat stand-in and the interpreter's
json load of the store. The showmount part needs root: it opens a box of the
test sandbox (private namespaces, the box's own /etc/exports) in a child
process, and is skipped without root.
"""
from __future__ import print_function

import json
import os
import shutil
import subprocess
import sys
import tempfile
from collections import OrderedDict

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), 'tests')
SELF = os.path.abspath(__file__)
# The box process imports what this one imports, from wherever it runs.
SEARCH_PATH = [TESTS] + [os.path.abspath(p) for p in os.environ.get('PYTHONPATH', '').split(os.pathsep) if p]

import public  # noqa: E402
import velmora_main  # noqa: E402
from store_timing import best_of_each, loads, read, write  # noqa: E402

STORE = 'plugin/velmora/config/mount.json'
KEYS = ('mount_name', 'server_address', 'nfs_path', 'mount_path', 'rsize', 'wsize', 'hard', 'retrans',
        'noresvport', 'vers', 'proto', 'timeo', 'auto_mount', 'ps', 'addtime')
DF = 'df -B 1 -PT'
NFSIOSTAT = '/sbin/nfsiostat -adp'
SHOWMOUNT = "showmount -e '127.0.0.1' --no-headers"
EXPORTS = 1000

# One mount's piece of the report, as nfsiostat -adp of nfs-utils 2.6 prints it.
REPORT_PIECE = """
127.0.0.1:/srv/{0} mounted on /mnt/{0}:

           ops/s       rpc bklog
         239.929           0.000

read:              ops/s            kB/s           kB/op         retrans    avg RTT (ms)    avg exe (ms)  avg queue (ms)
                   3.366         119.497          35.503        0 (0.0%)           4.383           4.904           0.089
write:             ops/s            kB/s           kB/op         retrans    avg RTT (ms)    avg exe (ms)  avg queue (ms)
                   0.014           0.004           0.281        0 (0.0%)           1.239           1.774           0.089

71 nfs_readpage() calls read 71 pages
38257361 nfs_readpages() calls read 361594332 pages
(9.5 pages per call)

159898 nfs_updatepage() calls
159898 nfs_writepage() calls wrote 159898 pages
5219744496 nfs_writepages() calls wrote 0 pages
(0.0 pages per call)
"""
DF_HEADING = 'Filesystem     Type     1-blocks       Used  Available Capacity Mounted on\n'
DF_LINE = '127.0.0.1:/srv/{0} nfs4 1073741824 4096 1073737728 1% /mnt/{0}\n'


def name(n):
    return 'm%05d' % n


def record(n):
    return OrderedDict(zip(KEYS, (name(n), '127.0.0.1', '/srv/' + name(n), '/mnt/' + name(n), 1048576, 1048576,
                                  1, 2, 0, 4, 'tcp', 600, 1, 'remark %d' % n, 1700000000 + n)))


def standin(path, output):
    """A command that prints the file `output`."""
    write(path, u'#!/bin/sh\nexec cat %s\n' % output)
    os.chmod(path, 0o755)


def mount_list(sizes):
    workdir = tempfile.mkdtemp(prefix='velmora-bench-')
    saved_path, saved_exec = os.environ.get('PATH', ''), public.ExecShell
    os.chdir(workdir)
    try:
        os.mkdir('bin')
        standin('bin/df', os.path.join(workdir, 'df.txt'))
        standin('bin/nfsiostat', os.path.join(workdir, 'report.txt'))
        os.environ['PATH'] = os.path.join(workdir, 'bin') + os.pathsep + saved_path
        # get_nfsiostat runs /sbin/nfsiostat where it exists: sent to the stand-in,
        # for the floor as for the plug-in.
        nfsiostat = os.path.join(workdir, 'bin', 'nfsiostat') + ' -adp'
        public.ExecShell = lambda command: saved_exec(nfsiostat if command == NFSIOSTAT else command)

        plugin = velmora_main.velmora_main()
        get = public.dict_obj()

        def fresh_cache():
            # Each call lists the mounted file systems once, as on a new instance.
            plugin.__dict__.pop('_mounts', None)

        def floor():
            plugin.exec_shell(DF, timeout=3)
            public.ExecShell(NFSIOSTAT)
            loads(read(STORE))

        print('CPython %d.%d: get_mount_list, best of interleaved runs' % sys.version_info[:2])
        print('%8s %12s %12s %8s %12s' % ('mounts', 'plug-in', 'floor', 'ratio', 'per mount'))
        for size in sizes:
            write(STORE, json.dumps([record(n) for n in range(size)]))
            write('df.txt', DF_HEADING + ''.join(DF_LINE.format(name(n)) for n in range(size)))
            write('report.txt', ''.join(REPORT_PIECE.format(name(n)) for n in range(size)))
            reply = plugin.get_mount_list(get)
            assert len(reply) == size and all(e['mount_info'] and e['iostat'] for e in reply), 'stand-ins unread'
            ours, base = best_of_each((lambda: plugin.get_mount_list(get), floor), fresh_cache,
                                      max(5, 2000 // size))
            print('%8d %10.2fms %10.2fms %8.2f %10.2fus' % (size, ours * 1e3, base * 1e3, ours / base,
                                                             ours / size * 1e6))
            sys.stdout.flush()
    finally:
        public.ExecShell = saved_exec
        os.environ['PATH'] = saved_path
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


def showmount():
    """Runs the showmount part in a box of the test sandbox, in a child
    process in namespaces of its own."""
    if os.geteuid() != 0:
        print('show_ip_share_list: skipped, the box of the test sandbox needs root')
        return
    sys.path.insert(0, TESTS)
    import run
    from sandbox import box
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(SEARCH_PATH))
    env[box.OUTER_NS_ENV] = box.namespaces()
    status = subprocess.call(run.UNSHARE + [sys.executable, SELF, '--in-box'], env=env)
    if status:
        print('show_ip_share_list: the box ended with status %d' % status)


def showmount_in_box():
    import sandbox
    box = sandbox.Box()
    try:
        box.open()
    except Exception as e:  # unittest.SkipTest among them
        print('show_ip_share_list: skipped, %s' % e)
        return
    try:
        srv = os.path.join(box.root, 'srv')
        paths = [os.path.join(srv, 'export-%04d' % n) for n in range(EXPORTS)]
        for path in paths:
            os.makedirs(path)
        box.write_exports(''.join('%s 127.0.0.1(ro,no_subtree_check)\n' % p for p in paths))
        sandbox.run(['/usr/sbin/exportfs', '-ar'])
        box.start_rpcbind()
        box.start_mountd()

        plugin = velmora_main.velmora_main()
        get = public.dict_obj(server_address='127.0.0.1')
        reply = plugin.show_ip_share_list(get)
        assert len(reply) == EXPORTS, reply
        ours, base = best_of_each((lambda: plugin.show_ip_share_list(get),
                                   lambda: plugin.exec_shell(SHOWMOUNT, timeout=10)), lambda: None, 30)
        print('CPython %d.%d: show_ip_share_list, %d exports, real rpcbind and rpc.mountd' % (
            sys.version_info[:2] + (EXPORTS,)))
        print('%-40s %10.2fms' % ('show_ip_share_list', ours * 1e3))
        print('%-40s %10.2fms' % ('exec_shell of the same line', base * 1e3))
        print('%-40s %10.2f' % ('ratio', ours / base))
    finally:
        box.close()


if __name__ == '__main__':
    if sys.argv[1:] == ['--in-box']:
        showmount_in_box()
    else:
        mount_list([int(a) for a in sys.argv[1:]] or [10, 100, 1000])
        showmount()
