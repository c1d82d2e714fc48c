"""The box: private PID, network and mount namespaces in which the real NFS
tools run against files of the test's own, with stand-ins only where a tool
cannot run on this kernel.

The namespaces themselves are made by tests/run.py, which runs each box test
class in a process of its own under unshare, the first process of its PID
namespace; Box.open() only furnishes them.  Everything the box mounts or
writes lies inside those namespaces (its files on a private tmpfs at /run),
and every process in it is killed by the kernel, so it all goes when the
holder process exits.
"""
from __future__ import print_function

import errno
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# Also written into standin.sh.
ROOT = '/run/box'
# Set by the runner to the namespaces of the machine itself; a box refuses to
# mount anything while it still shares one of them.
OUTER_NS_ENV = 'SANDBOX_OUTER_NS'

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, 'fixtures')

# What the box hides and must therefore find on the machine: were one missing,
# what a test writes there would land on the machine itself.  Each with the
# Debian package that brings it.
HIDDEN = (('/etc/exports', 'nfs-kernel-server'), ('/var/lib/nfs', 'nfs-common'))

# name, uid, gid, home.  Each gid differs from its uid, so that a swapped pair
# shows in what a test reads back.
USERS = (
    ('root', 0, 0, '/root'),
    ('www', 1000, 1010, '/home/www'),
    ('mysql', 1001, 1011, '/var/lib/mysql'),
    ('redis', 1002, 1012, '/var/lib/redis'),
    # rpcbind drops its privileges to _rpc and will not start without it.
    ('_rpc', 100, 65534, '/run/rpcbind'),
    ('nobody', 65534, 65534, '/nonexistent'),
)
GROUPS = (('root', 0), ('www', 1010), ('mysql', 1011), ('redis', 1012),
          ('nogroup', 65534))

# The box's /etc/hosts until a test writes its own.
HOSTS = '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n'

STANDINS = ('systemctl', 'mount')
FEEDERS = ('nfsstat', 'nfsiostat')

# Program numbers as rpcinfo lists them.
PORTMAP, NFS, MOUNTD = '100000', '100003', '100005'

_DEVNULL = open(os.devnull, 'rb')


def fixture(name):
    """The text of a file under tests/sandbox/fixtures/."""
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


def namespaces(pid='self'):
    """The mount, network and PID namespace ids of a process, as one text."""
    return ' '.join(os.readlink('/proc/%s/ns/%s' % (pid, kind))
                    for kind in ('mnt', 'net', 'pid'))


def box_id(pid='self'):
    """What names the box a process is in: its PID namespace, which every
    process started in the box keeps, also one in a mount namespace of its
    own."""
    return os.readlink('/proc/%s/ns/pid' % pid)


def run(argv, check=True):
    """Runs argv and returns (exit status, stdout, stderr) as native texts."""
    p = subprocess.Popen(argv, stdin=_DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, close_fds=True)
    out, err = p.communicate()
    out, err = _native(out), _native(err)
    if check and p.returncode != 0:
        raise RuntimeError('%s failed (%d): %s' % (' '.join(argv), p.returncode, err))
    return p.returncode, out, err


class Box(object):
    """One box, opened once per process.

    root       the box's own directory, on its private /run
    workdir    the host's working directory, and the cwd while the box is
               open; the plug-in keeps its configuration under it
    config_dir workdir/plugin/velmora/config (left for the plug-in to create)

    In the box: /proc lists only the box's processes; lo is up and is the
    only link; /run, /dev/shm and /var/lib/nfs are empty tmpfs; /etc/exports
    (empty), /etc/passwd, /etc/group (USERS and GROUPS), /etc/resolv.conf
    (nameserver 127.0.0.1) and /etc/hosts (HOSTS) are files of the box; `systemctl` and `mount` on
    PATH are stand-ins; /sbin/nfsstat and /sbin/nfsiostat are the real tools
    reading kernel files fed by the test, and so is `mount -l` once the test
    fed it a mount table; TMPDIR points into the box.
    """

    _opened = False

    def __init__(self):
        self.root = ROOT
        self.workdir = os.path.join(ROOT, 'work')
        self.config_dir = os.path.join(self.workdir, 'plugin', 'velmora', 'config')
        self._daemons = {}
        self._saved = None

    def _path(self, *parts):
        return os.path.join(self.root, *parts)

    # Opening and closing.

    def open(self):
        """Furnishes the namespaces this process is in; refuses to while
        they are the machine's."""
        outer = os.environ.get(OUTER_NS_ENV)
        if not outer:
            raise unittest.SkipTest('needs namespaces of its own: run it through tests/run.py')
        if os.geteuid() != 0:
            raise unittest.SkipTest('needs root')
        if Box._opened:
            raise RuntimeError('one box per process: the runner gives each class its own')
        if not _which('ip'):
            raise unittest.SkipTest('ip is not installed (iproute2)')
        for path, package in HIDDEN:
            if not os.path.exists(path):
                raise unittest.SkipTest('%s is missing: install %s' % (path, package))
        _refuse_shared(outer)
        Box._opened = True
        self._saved = (os.getcwd(), os.environ.get('PATH'), os.environ.get('TMPDIR'))

        run(['ip', 'link', 'set', 'lo', 'up'])
        # -n: libmount would otherwise create /run/mount on the machine's
        # /run before the box's own /run hides it.
        _mount('-t', 'tmpfs', '-o', 'mode=755', 'box', '/run')
        _mount('-t', 'tmpfs', 'box-shm', '/dev/shm')
        for sub in ('etc', 'work', 'tmp', 'calls', 'systemctl', 'feed', 'real', 'bin', 'log'):
            os.makedirs(self._path(sub))
        _mount('-t', 'tmpfs', '-o', 'mode=755', 'box-nfs', '/var/lib/nfs')
        for name in ('etab', 'rmtab'):
            _write(os.path.join('/var/lib/nfs', name), '')

        self._bind_etc('exports', '')
        self._bind_etc('passwd', ''.join('%s:x:%d:%d::%s:/usr/sbin/nologin\n' % u for u in USERS))
        self._bind_etc('group', ''.join('%s:x:%d:\n' % g for g in GROUPS))
        # Without the file (or with a link into the machine's /run, now
        # hidden) the resolver asks 127.0.0.1 all the same.
        self._bind_etc('resolv.conf', 'nameserver 127.0.0.1\n')
        # The box has no DNS: the names a test uses are given here.
        self._bind_etc('hosts', HOSTS)
        if os.path.isdir('/etc/exports.d'):
            # exportfs reads this folder too; the machine's files stay out.
            os.mkdir(self._path('etc', 'exports.d'))
            _mount('--bind', self._path('etc', 'exports.d'), '/etc/exports.d')

        standin = self._path('bin', 'standin')
        shutil.copy(os.path.join(HERE, 'standin.sh'), standin)
        os.chmod(standin, 0o755)
        for name in STANDINS:
            os.symlink('standin', self._path('bin', name))
        for name in FEEDERS:
            tool = os.path.realpath('/sbin/' + name)
            if os.path.isfile(tool):
                # Keep the real tool reachable before the stand-in
                # covers its path.
                _write(self._path('real', name), '')
                _mount('--bind', tool, self._path('real', name))
                _mount('--bind', standin, tool)

        os.environ['PATH'] = self._path('bin') + os.pathsep + (self._saved[1] or '/usr/bin:/bin')
        os.environ['TMPDIR'] = self._path('tmp')
        tempfile.tempdir = None
        os.chdir(self.workdir)

    def _bind_etc(self, name, text):
        path = '/etc/' + name
        _write(self._path('etc', name), text)
        if os.path.exists(path):
            _mount('--bind', self._path('etc', name), path)

    def close(self):
        """Stops the daemons and every other process left in the box."""
        if self._saved is None:
            return
        for name in list(self._daemons):
            self.stop(name)
        _sweep()
        cwd, path, tmpdir = self._saved
        os.chdir(cwd)
        _setenv('PATH', path)
        _setenv('TMPDIR', tmpdir)
        tempfile.tempdir = None
        self._saved = None

    # Files.

    def write_exports(self, text):
        """Replaces the content of the box's /etc/exports."""
        _write('/etc/exports', text)

    def read_exports(self):
        return _read('/etc/exports')

    def write_hosts(self, text):
        """Replaces the content of the box's /etc/hosts, which the resolver
        reads for host names and addresses."""
        _write('/etc/hosts', text)

    def read_etab(self):
        """What exportfs last wrote to /var/lib/nfs/etab."""
        return _read('/var/lib/nfs/etab')

    # Daemons: children of the test process, in the box's namespaces.

    def start_rpcbind(self):
        """Starts rpcbind and waits until it answers; returns its pid."""
        return self._start('rpcbind', ['rpcbind', '-f'], [(PORTMAP, '2', 'tcp')])

    def start_mountd(self):
        """Starts rpc.mountd (needs rpcbind) and waits until it has
        registered; it serves what exportfs wrote to etab."""
        # Version 3 over tcp is the last one it registers.
        return self._start('mountd', ['rpc.mountd', '-F'], [(MOUNTD, '3', 'tcp')])

    def start_ganesha(self, *paths):
        """Starts nfs-ganesha (needs rpcbind, excludes rpc.mountd) exporting
        each path read-write to everyone over NFS v3 and v4, and waits until
        NFS and MOUNT have registered; returns its pid."""
        exports = ''.join(
            'EXPORT { Export_Id = %d; Path = "%s"; Pseudo = "%s"; Access_Type = RW;'
            ' Squash = No_Root_Squash; FSAL { Name = VFS; } }\n' % (i + 1, p, p)
            for i, p in enumerate(paths))
        conf = self._path('ganesha.conf')
        # Lock manager and quota service stay off: they need kernel services
        # that this machine does not have.  Graceless: no 90 s grace period.
        _write(conf, 'NFS_CORE_PARAM { Enable_NLM = false; Enable_RQUOTA = false;'
                     ' Protocols = 3, 4; }\nNFSV4 { Graceless = true; }\n' + exports)
        return self._start('ganesha', [
            'ganesha.nfsd', '-F', '-f', conf, '-L', self._path('log', 'ganesha'),
            '-p', self._path('ganesha.pid'), '-N', 'NIV_EVENT'],
            [(NFS, '3', 'tcp'), (NFS, '4', 'tcp'), (MOUNTD, '3', 'tcp')])

    def pid(self, name):
        """The pid of a running daemon: 'rpcbind', 'mountd' or 'ganesha'."""
        return self._daemons[name][0].pid

    def stop(self, name):
        """Stops a daemon by its pid, also when it was SIGSTOPped; nothing
        when it does not run."""
        if name in self._daemons:
            proc, log, programs = self._daemons.pop(name)
            _end(proc)
            log.close()
            if name != 'rpcbind':
                _unregister(programs)

    def log(self, name):
        """What a daemon wrote to its standard outputs."""
        return _read(self._path('log', name))

    def _start(self, name, argv, awaited):
        if name in self._daemons:
            raise RuntimeError('%s runs already' % name)
        program = _which(argv[0])
        if not program or not _which('rpcinfo'):
            raise unittest.SkipTest('%s or rpcinfo is not installed' % argv[0])
        log = open(self._path('log', name), 'ab')
        # The daemon dies with the test process even when that is killed
        # outright, so the box cannot outlive its holder.
        proc = subprocess.Popen(['setpriv', '--pdeathsig', 'KILL', '--', program] + argv[1:],
                                stdin=_DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                close_fds=True)
        self._daemons[name] = (proc, log, set(program for program, _, _ in awaited))
        deadline = time.time() + 10
        while not set(awaited) <= registered():
            if proc.poll() is not None or time.time() > deadline:
                self.stop(name)
                raise RuntimeError('%s did not come up; it wrote:\n%s' % (name, self.log(name)))
            time.sleep(0.005)
        return proc.pid

    # Stand-ins.

    def script_status(self, unit, text, code=0):
        """Makes `systemctl status UNIT` print text and exit with code.
        Other verbs, and units not scripted, answer as systemctl does on a
        machine whose init is not systemd."""
        if not unit or '/' in unit or unit.startswith('.'):
            raise ValueError('not a unit name: %r' % unit)
        _write(self._path('systemctl', unit + '.out'), text)
        _write(self._path('systemctl', unit + '.rc'), '%d\n' % code)

    def calls(self, name):
        """The argument vectors, without the command word, that a stand-in
        received, oldest first: name is 'systemctl', 'mount', 'nfsstat' or
        'nfsiostat'."""
        try:
            with open(self._path('calls', name), 'rb') as f:
                fields = f.read().split(b'\0')
        except IOError as e:
            if e.errno == errno.ENOENT:
                return []
            raise
        calls, i = [], 0
        while i < len(fields) - 1:
            count = int(fields[i])
            calls.append([_native(a) for a in fields[i + 1:i + 1 + count]])
            i += 1 + count
        return calls

    def clear_calls(self):
        for name in os.listdir(self._path('calls')):
            os.remove(self._path('calls', name))

    # Kernel files for nfsstat and nfsiostat.

    def feed_mountstats(self, text):
        """nfsiostat reads text as /proc/self/mountstats."""
        self._need_feeder('nfsiostat')
        _write(self._path('feed', 'mountstats'), text)

    def feed_mountinfo(self, text):
        """`mount -l` (the stand-in calling the real tool) reads text as
        /proc/self/mountinfo; nothing else does."""
        _write(self._path('feed', 'mountinfo'), text)

    def feed_net_rpc(self, nfs=None, nfsd=None):
        """nfsstat reads these as /proc/net/rpc/nfs and nfsd; one left out
        is missing, as on a kernel without that side of NFS."""
        self._need_feeder('nfsstat')
        rpc = self._path('feed', 'net', 'rpc')
        shutil.rmtree(self._path('feed', 'net'), ignore_errors=True)
        os.makedirs(rpc)
        for name, text in (('nfs', nfs), ('nfsd', nfsd)):
            if text is not None:
                _write(os.path.join(rpc, name), text)

    def clear_feeds(self):
        """Back to the kernel's own files."""
        shutil.rmtree(self._path('feed'))
        os.mkdir(self._path('feed'))

    def _need_feeder(self, name):
        if not os.path.exists(self._path('real', name)):
            raise unittest.SkipTest('/sbin/%s is not installed' % name)


class BoxTestCase(unittest.TestCase):
    """A test class that runs in a box of its own, `cls.box` (also
    `self.box`).  tests/run.py gives each such class fresh namespaces;
    anywhere else the class is skipped.  Recorded stand-in calls start empty
    for every test.  Subclasses that define setUpClass, tearDownClass or
    setUp call the inherited one."""

    box = None
    _unavailable = None  # why the box could not be opened

    @classmethod
    def setUpClass(cls):
        box = Box()
        try:
            box.open()
        except unittest.SkipTest as e:
            # Each test is then skipped on its own, and counted so.
            box.close()
            cls._unavailable = str(e)
            return
        except BaseException:
            box.close()
            raise
        cls.box = box

    @classmethod
    def tearDownClass(cls):
        if cls.box is not None:
            cls.box.close()
            cls.box = None

    def setUp(self):
        if self._unavailable:
            self.skipTest(self._unavailable)
        self.box.clear_calls()


def registered():
    """The (program, version, protocol) texts that rpcbind on 127.0.0.1
    lists; none when it does not answer."""
    status, out, _ = run(['rpcinfo', '-p', '127.0.0.1'], check=False)
    if status != 0:
        return set()
    return set(tuple(line.split()[:3]) for line in out.splitlines()[1:] if line.strip())


def _unregister(programs):
    """Leaves rpcbind without the programs of a daemon that has ended. A
    daemon unregisters itself as it exits, but one that was still starting
    when told to stop (or was killed) may leave its entries behind, and a
    client would then be sent to a port where nothing listens."""
    deadline = time.time() + 2
    while time.time() < deadline:
        left = [entry for entry in registered() if entry[0] in programs]
        if not left:
            return
        time.sleep(0.01)
    for program, version, _ in left:
        run(['rpcinfo', '-d', program, version], check=False)


def _refuse_shared(outer):
    mine = namespaces().split()
    if set(mine) & set(outer.split()):
        raise RuntimeError('refusing to build a box in the machine namespaces (%s)' % outer)
    if os.readlink('/proc/self') != str(os.getpid()):
        raise RuntimeError('refusing to build a box: /proc is not its own')
    with open('/proc/self/mountinfo') as f:
        for line in f:
            fields = line.split(' - ')[0].split()
            if any(tag.startswith('shared:') for tag in fields[6:]):
                raise RuntimeError('refusing to build a box: %s propagates to the machine'
                                   % fields[4])


def _mount(*args):
    # The real mount, by path: the stand-in is not on PATH yet, nor wanted.
    run(['/bin/mount', '-n'] + list(args))


def _sweep():
    # Ends whatever the test left running (a command the plug-in gave up
    # waiting for, say) while the box can still report it.  The box's /proc
    # lists only the box's processes, also those in namespaces nested in it.
    me = os.getpid()
    deadline = time.time() + 5
    while True:
        left = [pid for pid in _pids() if pid != me and _alive(pid)]
        if not left:
            return
        if time.time() > deadline:
            raise RuntimeError('processes survive SIGKILL in the box: %s' % left)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, os.WNOHANG)
            except OSError:
                pass  # gone already, or not a child of ours to reap
        time.sleep(0.01)


def _pids():
    return [int(name) for name in os.listdir('/proc') if name.isdigit()]


def _alive(pid):
    # A killed process has left its namespaces some time before it becomes a
    # zombie (tearing down a mount namespace of its own takes a while): only
    # its state tells that it has ended.
    try:
        with open('/proc/%d/stat' % pid) as f:
            state = f.read().rsplit(')', 1)[1].split()[0]
    except (IOError, IndexError):
        return False  # gone
    return state not in ('Z', 'X')


def _end(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            # A stopped process acts on SIGTERM only once continued.
            os.kill(proc.pid, signal.SIGCONT)
        except OSError:
            pass
        deadline = time.time() + 5
        while proc.poll() is None and time.time() < deadline:
            time.sleep(0.005)
        if proc.poll() is None:
            proc.kill()
    proc.wait()


def _which(name):
    for folder in os.environ.get('PATH', '').split(os.pathsep) + ['/usr/sbin', '/sbin']:
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return None


def _native(data):
    if sys.version_info[0] >= 3 and isinstance(data, bytes):
        return data.decode('utf-8', 'surrogateescape')
    return data


def _write(path, text):
    if not isinstance(text, bytes):
        text = text.encode('utf-8')
    with open(path, 'wb') as f:
        f.write(text)


def _read(path):
    with open(path, 'rb') as f:
        return _native(f.read())


def _setenv(name, value):
    if value is None:
        os.environ.pop(name, None)
    else:
        os.environ[name] = value
