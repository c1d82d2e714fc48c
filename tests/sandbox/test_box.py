"""The sandbox's own tests: each box holds what it promises, with the real
tools of this machine doing the work."""
import os
import pwd
import grp
import shutil
import json
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import sandbox
from sandbox import machine, run

TESTS = os.path.dirname(sandbox.box.HERE)


def sh(line):
    """Runs one line through /bin/sh, as the plug-in's commands run."""
    return run(['/bin/sh', '-c', line], check=False)


# Processes a test may leave behind, the last in a mount namespace of its own
# as the feeders run the real tools.
LEFT_RUNNING = (['sleep', '600'], ['/bin/sh', '-c', 'sleep 600 & exec sleep 600'],
                ['unshare', '--mount', '--propagation', 'private', 'sleep', '600'])


def showmount(test):
    """What `showmount -e 127.0.0.1 --no-headers` answers, as sh() gives it;
    skips the test where showmount is not installed."""
    if not sandbox.box._which('showmount'):
        test.skipTest('showmount is not installed (nfs-common)')
    return sh('showmount -e 127.0.0.1 --no-headers')


def df_lines():
    return run(['df', '-B', '1', '-PT'])[1].splitlines()


class TheBox(sandbox.BoxTestCase):

    def test_only_loopback_is_there_and_up(self):
        out = run(['ip', '-o', 'link', 'show'])[1]
        self.assertEqual(['lo'], [line.split(':')[1].strip() for line in out.splitlines()])
        self.assertIn('UP', out.split('<')[1].split('>')[0].split(','))

    def test_system_files_are_the_box_own(self):
        self.assertEqual('', self.box.read_exports())
        for name, uid, gid, _ in sandbox.USERS:
            self.assertEqual((uid, gid), pwd.getpwnam(name)[2:4])
        for name, gid in sandbox.GROUPS:
            self.assertEqual(gid, grp.getgrnam(name).gr_gid)
        # What the shell's tools see, not only this process.
        self.assertEqual((0, '1001:1011\n', ''), sh('echo $(id -u mysql):$(id -g mysql)'))
        with open('/etc/resolv.conf') as f:
            self.assertEqual('nameserver 127.0.0.1\n', f.read())
        self.assertEqual('', self.box.read_etab())

    def test_private_folders_start_empty(self):
        self.assertEqual([], os.listdir('/dev/shm'))
        self.assertEqual(['etab', 'rmtab'], sorted(os.listdir('/var/lib/nfs')))
        self.assertEqual([os.path.basename(self.box.root)], os.listdir('/run'))
        self.assertEqual(self.box.workdir, os.getcwd())
        self.assertFalse(os.path.exists(self.box.config_dir))
        self.assertEqual(os.path.join(self.box.root, 'tmp'), tempfile.gettempdir())

    def test_process_left_running_is_ended_with_the_box(self):
        # Its fate is checked after the suite, by the machine check.
        for argv in LEFT_RUNNING:
            subprocess.Popen(argv, close_fds=True)

    def test_the_sweep_ends_processes_also_in_nested_namespaces(self):
        left = [subprocess.Popen(argv, close_fds=True) for argv in LEFT_RUNNING]
        # Each is started, and in its own mount namespace if it asked for one.
        time.sleep(0.2)
        started = [(p.pid, _stat(p.pid)[3]) for p in left]
        sandbox.box._sweep()
        self.assertEqual([], [pid for pid, since in started if _alive_since(pid, since)])


class MountStandIn(sandbox.BoxTestCase):

    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.target = os.path.join(self.box.root, 'mnt', 'data two')
        if not os.path.isdir(self.target):
            os.makedirs(self.target)

    def mount(self):
        status, out, err = sh("mount -t nfs -o vers=4,nolock,proto=tcp '127.0.0.1:/srv/a b' '%s'"
                              % self.target)
        self.assertEqual((0, ''), (status, err))
        self.addCleanup(sh, "umount '%s' 2>/dev/null" % self.target)

    def listed(self):
        in_df = [l for l in df_lines() if l.endswith(' ' + self.target)]
        in_table = [l for l in run(['mount', '-l'])[1].splitlines()
                    if ' on %s type ' % self.target in l]
        return in_df, in_table

    def test_nfs_mount_is_a_real_tmpfs_until_the_real_umount(self):
        self.mount()
        self.assertEqual([['-t', 'nfs', '-o', 'vers=4,nolock,proto=tcp', '127.0.0.1:/srv/a b',
                           self.target]], self.box.calls('mount'))
        in_df, in_table = self.listed()
        self.assertEqual([['127.0.0.1:/srv/a', 'b', 'tmpfs', '16777216', '0', '16777216', '0%']],
                         [l.split()[:7] for l in in_df])
        self.assertEqual(1, len(in_table))
        self.assertTrue(in_table[0].startswith('127.0.0.1:/srv/a b on %s type tmpfs ' % self.target))

        self.assertEqual(0, sh("umount '%s'" % self.target)[0])
        self.assertEqual(([], []), self.listed())

    def test_busy_mount_is_refused_by_the_real_umount(self):
        self.mount()
        user = subprocess.Popen(['sleep', '60'], cwd=self.target, close_fds=True)
        try:
            status, _, err = sh("umount '%s'" % self.target)
            self.assertEqual(32, status)
            self.assertIn('target is busy', err)
            self.assertEqual(1, len(self.listed()[0]))
        finally:
            user.kill()
            user.wait()
        self.assertEqual(0, sh("umount '%s'" % self.target)[0])

    def test_other_calls_reach_the_real_mount(self):
        source = os.path.join(self.box.root, 'bind-source')
        os.mkdir(source)
        self.assertEqual(0, sh("mount --bind '%s' '%s'" % (source, self.target))[0])
        self.addCleanup(sh, "umount '%s'" % self.target)
        self.assertEqual([['--bind', source, self.target]], self.box.calls('mount'))
        self.assertEqual(os.stat(source).st_ino, os.stat(self.target).st_ino)
        # An NFS mount of another shape gets the real mount's answer here.
        status, _, err = sh("mount -t nfs 127.0.0.1:/x '%s' extra" % self.target)
        self.assertNotEqual(0, status)


class SystemctlStandIn(sandbox.BoxTestCase):

    def test_status_answers_as_scripted(self):
        self.box.script_status('nfs-server.service',
                               'nfs-server.service - NFS server and services\n'
                               '     Active: active (exited) since Mon\n')
        self.box.script_status('rpcbind.service', 'Active: inactive (dead)\n', code=3)
        self.assertEqual((0, '     Active: active (exited) since Mon\n', ''),
                         sh("systemctl status nfs-server.service|grep 'active (exited)'"))
        self.assertEqual((3, 'Active: inactive (dead)\n', ''),
                         sh('systemctl status rpcbind.service'))

    def test_anything_else_answers_as_without_systemd(self):
        for line in ('systemctl restart rpcbind.service', 'systemctl status nfs-server.service'):
            status, out, err = sh(line)
            self.assertEqual((1, ''), (status, out))
            self.assertTrue(err.startswith('System has not been booted with systemd'), err)

    def test_calls_at_once_keep_their_records_whole(self):
        # Arguments long enough that one record takes several writes.
        calls = [['status', '%02d' % i, str(i % 10) * 10000] for i in range(40)]
        script = os.path.join(self.box.root, 'calls-at-once')
        with open(script, 'w') as f:
            f.write(''.join('systemctl %s &\n' % ' '.join(call) for call in calls) + 'wait\n')
        sh(". '%s'" % script)
        self.assertEqual(calls, sorted(self.box.calls('systemctl')))

    def test_every_argument_is_recorded_unchanged(self):
        sh("systemctl start 'a b' \"$(printf 'x\\ny')\" '' \"it's\" '$(id)' ';'; systemctl")
        self.assertEqual([['start', 'a b', 'x\ny', '', "it's", '$(id)', ';'], []],
                         self.box.calls('systemctl'))


class Exports(sandbox.BoxTestCase):

    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.one = os.path.join(self.box.root, 'srv', 'one')
        self.two = os.path.join(self.box.root, 'srv', 'two')
        for path in (self.one, self.two):
            if not os.path.isdir(path):
                os.makedirs(path)

    def tearDown(self):
        self.box.stop('mountd')
        self.box.stop('rpcbind')

    def exportfs(self):
        if not os.path.exists('/usr/sbin/exportfs'):
            self.skipTest('/usr/sbin/exportfs is not installed')
        return run(['/usr/sbin/exportfs', '-avr'], check=False)

    def test_exportfs_writes_the_box_etab_and_showmount_lists_it(self):
        self.box.write_exports('%s 127.0.0.1(rw,sync,no_subtree_check)\n'
                               '%s *(ro,async,no_subtree_check,all_squash,anonuid=1000,anongid=1010)\n'
                               % (self.one, self.two))
        started = time.time()
        self.box.start_rpcbind()
        self.box.start_mountd()
        self.assertLess(time.time() - started, 5)
        status, out, err = self.exportfs()
        self.assertEqual(0, status, err)
        self.assertIn('exporting 127.0.0.1:%s' % self.one, out + err)
        etab = [line.split('\t')[0] for line in self.box.read_etab().splitlines()]
        self.assertEqual(sorted([self.one, self.two]), sorted(etab))
        self.assertIn('anonuid=1000,anongid=1010', self.box.read_etab())

        status, out, err = showmount(self)
        self.assertEqual((0, ''), (status, err))
        self.assertEqual(sorted(['%s 127.0.0.1' % self.one, '%s *' % self.two]),
                         sorted(out.splitlines()))

    def test_showmount_tells_which_daemon_is_missing(self):
        self.box.start_rpcbind()
        self.box.start_mountd()
        self.box.stop('mountd')
        self.assertIn('Program not registered', showmount(self)[2])
        self.box.stop('rpcbind')
        self.assertIn('Unable to receive', showmount(self)[2])

    def test_daemons_are_stopped_by_pid_even_when_paused(self):
        pid = self.box.start_rpcbind()
        self.assertEqual(set([sandbox.box.PORTMAP]), set(p for p, _, _ in sandbox.registered()))
        os.kill(pid, signal.SIGSTOP)
        self.box.stop('rpcbind')
        self.assertFalse(os.path.exists('/proc/%d' % pid))
        self.assertEqual(set(), sandbox.registered())


class FullServer(sandbox.BoxTestCase):

    def test_ganesha_registers_nfs_and_lists_its_exports(self):
        path = os.path.join(self.box.root, 'srv', 'full')
        os.makedirs(path)
        self.box.start_rpcbind()
        self.box.start_ganesha(path)
        nfs = set((v, p) for n, v, p in sandbox.registered() if n == sandbox.box.NFS)
        self.assertEqual(set([('3', 'tcp'), ('3', 'udp'), ('4', 'tcp'), ('4', 'udp')]), nfs)
        self.assertEqual((0, '%s (everyone)\n' % path, ''),
                         showmount(self))


class Feeders(sandbox.BoxTestCase):

    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.box.clear_feeds()

    def test_nfsiostat_reads_the_fed_mountstats(self):
        self.box.feed_mountstats(sandbox.fixture('mountstats-mixed'))
        out = sh('/sbin/nfsiostat -adp')[1]
        self.assertEqual(['127.0.0.1:/srv/nfs/data mounted on /mnt/data\\040files:',
                          '127.0.0.1:/srv/nfs/home mounted on /mnt/home:',
                          '127.0.0.1:/srv/nfs/data mounted on /mnt/data-again:'],
                         [l for l in out.splitlines() if ' mounted on ' in l])
        # The same through the search path, and every call recorded.
        self.assertEqual(out, sh('nfsiostat -adp')[1])
        self.assertEqual([['-adp'], ['-adp']], self.box.calls('nfsiostat'))

    def test_nine_numbers_give_the_errors_column(self):
        for name, errors in (('mountstats-v3', False), ('mountstats-v4', True)):
            self.box.feed_mountstats(sandbox.fixture(name))
            heads = [l for l in sh('/sbin/nfsiostat -adp')[1].splitlines() if l.startswith('read:')]
            self.assertEqual(1, len(heads), name)
            self.assertEqual(errors, heads[0].endswith('errors'), name)

    def test_nfsstat_reads_the_fed_counters(self):
        nfs = sandbox.fixture('net-client-server/rpc/nfs')
        nfsd = sandbox.fixture('net-client-server/rpc/nfsd')
        self.box.feed_net_rpc(nfs=nfs, nfsd=nfsd)
        out = sh('/sbin/nfsstat -l')[1]
        proc3 = nfsd.split('proc3 22 ')[1].split()
        self.assertIn('nfs v3 server         null: %8s' % proc3[0], out)
        self.assertIn('nfs v4 client', out)

        self.box.feed_net_rpc(nfs=nfs)
        out = sh('/sbin/nfsstat -l')[1]
        self.assertNotIn('nfs v3 server', out)
        self.assertIn('nfs v3 client', out)
        self.assertEqual([['-l'], ['-l']], self.box.calls('nfsstat'))

    def test_without_a_feed_the_kernel_files_are_read(self):
        if not os.path.exists('/sbin/nfsiostat'):
            self.skipTest('/sbin/nfsiostat is not installed')
        self.assertEqual('No NFS mount points were found\n', sh('/sbin/nfsiostat -adp')[1])
        # The feeding leaves no mount behind in the box.
        self.assertEqual([], [l for l in run(['mount', '-l'])[1].splitlines() if '/proc/' in l])


class OutsideTheRunner(unittest.TestCase):

    def test_a_box_class_run_elsewhere_is_skipped_with_the_reason(self):
        env = dict(os.environ)
        env.pop(sandbox.box.OUTER_NS_ENV, None)
        probe = subprocess.Popen(
            [sys.executable, '-m', 'unittest', '-v', 'sandbox.test_box.SystemctlStandIn'],
            cwd=os.path.dirname(sandbox.box.HERE), env=env,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = probe.communicate()[0].decode('utf-8')
        self.assertEqual(0, probe.returncode, out)
        self.assertIn('skipped', out)
        self.assertIn('run it through tests/run.py', out)


class KilledHolder(unittest.TestCase):
    """A box whose holder is killed outright takes every process in it
    along: daemons that changed their user and processes in namespaces
    nested in the box's too."""

    def setUp(self):
        import run as runner  # tests/run.py, which makes the boxes
        self.runner = runner
        reason = runner._box_unavailable()
        if reason:
            self.skipTest(reason)
        if not os.environ.get(machine.RUN_ENV):
            os.environ[machine.RUN_ENV] = 'killed-holder-%d' % os.getpid()
            self.addCleanup(os.environ.pop, machine.RUN_ENV)

    def test_no_process_of_the_box_survives(self):
        # The holder itself, or the unshare in front of it.
        for victim in ('holder', 'unshare'):
            report, errors = tempfile.TemporaryFile(), tempfile.TemporaryFile()
            self.addCleanup(report.close)
            self.addCleanup(errors.close)
            # unshare says that it could not pass the holder's SIGKILL on
            # to itself; only a box that did not come up has more to say.
            proc = self.runner.start_box(report.fileno(), TESTS, 'sandbox.held_box', 'HeldBox',
                                         stdout=subprocess.PIPE, stderr=errors)
            self.addCleanup(_end, proc)
            line = _read_line(proc.stdout, 30)
            entries = _report(report)
            if not line.startswith(b'ready '):
                proc.wait()
                skips = [e['text'] for e in _report(report) if e.get('outcome') == 'skip']
                if skips:
                    self.skipTest(skips[0])
                errors.seek(0)
                self.fail('the held box did not come up: %r\n%s'
                          % (_report(report), errors.read().decode('utf-8', 'replace')))
            box = entries[0]['box']
            # The box's processes besides the holder, once all have started.
            expected = int(line.split()[1]) + 1
            deadline = time.time() + 10
            members = machine.processes_in([box])
            while len(members) < expected and time.time() < deadline:
                time.sleep(0.01)
                members = machine.processes_in([box])
            names = sorted(_stat(pid)[0] for pid in members)
            self.assertEqual(expected, len(members), names)
            self.assertIn('rpcbind', names)
            holder = [pid for pid in members if _stat(pid)[2] == proc.pid]
            self.assertEqual(1, len(holder), names)
            started = dict((pid, _stat(pid)[3]) for pid in members)

            os.kill(holder[0] if victim == 'holder' else proc.pid, signal.SIGKILL)
            proc.wait()
            deadline = time.time() + 5
            while True:
                survivors = [pid for pid, since in started.items() if _alive_since(pid, since)]
                if not survivors or time.time() > deadline:
                    break
                time.sleep(0.01)
            self.assertEqual([], survivors, victim)
            self.assertEqual([], machine.processes_in([box]), victim)


# Hides a path from what follows, in a mount namespace of its own, through an
# overlay whose upper side is a tmpfs there; then says if the path came back.
HIDE = r"""
scratch=$1 top=$2 name=$3; shift 3
mount -n -t tmpfs scratch "$scratch" && mkdir "$scratch/u" "$scratch/w" &&
mount -n -t overlay overlay -o "lowerdir=$top,upperdir=$scratch/u,workdir=$scratch/w" "$top" &&
rm -r "$top/$name" || exit 1
"$@"; status=$?
if [ -e "$top/$name" ]; then echo "made $top/$name"; fi
exit $status
"""


class MissingSystemPath(unittest.TestCase):
    """Were a path the box hides missing, what a test writes there would
    land on the machine: the box refuses to open, and each of its tests is
    skipped with the reason."""

    def test_every_test_of_the_box_is_skipped_and_nothing_is_made(self):
        import run as runner
        reason = runner._box_unavailable()
        if reason:
            self.skipTest(reason)
        for top, name, package in (('/etc', 'exports', 'nfs-kernel-server'),
                                   ('/var/lib', 'nfs', 'nfs-common')):
            scratch = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, scratch)
            report = tempfile.TemporaryFile()
            self.addCleanup(report.close)
            # Exports writes /etc/exports and runs exportfs and mountd,
            # which write under /var/lib/nfs.
            proc = runner.start_box(report.fileno(), TESTS, 'sandbox.test_box', 'Exports',
                                    prefix=['unshare', '--mount', '--propagation', 'private',
                                            '/bin/sh', '-c', HIDE, 'sh', scratch, top, name],
                                    stdout=subprocess.PIPE)
            out = proc.communicate()[0]
            self.assertEqual((0, b''), (proc.returncode, out))
            outcomes = [(e['id'].split('.')[-1], e['outcome'], e['text'])
                        for e in _report(report) if 'outcome' in e]
            missing = '%s/%s is missing: install %s' % (top, name, package)
            self.assertEqual(sorted((test, 'skip', missing) for test in dir(Exports)
                                    if test.startswith('test')), sorted(outcomes))


def _read_line(stream, timeout):
    """One line of a pipe, or what came before it closed or the time ran out."""
    data, deadline = b'', time.time() + timeout
    while not data.endswith(b'\n'):
        if not select.select([stream], [], [], max(0, deadline - time.time()))[0]:
            break
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        data += chunk
    return data


def _report(report):
    report.seek(0)
    return [json.loads(line) for line in report.read().decode('utf-8').splitlines()]


def _stat(pid):
    """(name, state, parent pid, start time) of a process; None when it is
    gone."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            text = f.read()
    except IOError:
        return None
    name, rest = text[text.index('(') + 1:text.rindex(')')], text[text.rindex(')') + 2:].split()
    return name, rest[0], int(rest[1]), rest[19]


def _alive_since(pid, since):
    # The same process (not a later one given its pid), and not a zombie.
    stat = _stat(pid)
    return stat is not None and stat[1] != 'Z' and stat[3] == since


def _end(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    proc.stdout.close()
