"""What the machine looks like from outside the boxes, so that a whole run can
prove it left the machine as it found it."""
import hashlib
import os
import signal
import stat
import unittest

from sandbox.box import box_id

FILES = ('/etc/exports', '/etc/passwd', '/etc/group', '/etc/resolv.conf', '/etc/hosts')
TREES = ('/var/lib/nfs', '/run', '/etc/exports.d')


def snapshot():
    """A comparable picture of the watched files, trees and mount table."""
    state = {}
    for path in FILES:
        state[path] = _entry(path)
    for top in TREES:
        # The top itself too: a tree that appears or goes is a change.
        state[top] = _entry(top)
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(dirs + files):
                path = os.path.join(folder, name)
                state[path] = _entry(path)
    with open('/proc/self/mounts') as f:
        state['mount table'] = f.read()
    return state


def differences(before, after):
    """The names whose picture changed, sorted."""
    return sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))


# Set by tests/run.py to a token of its own, inherited by everything its boxes
# start. Namespace ids are reused once a namespace is gone, so a box of
# another run (ctest runs suites side by side) may carry the same ids as one of
# ours: the token tells the two apart.
RUN_ENV = 'SANDBOX_RUN'


def processes_in(boxes):
    """Pids of live processes of this run that are in one of the given boxes,
    each named by its box_id() text."""
    marker = ('%s=%s' % (RUN_ENV, os.environ.get(RUN_ENV, ''))).encode('ascii')
    found = []
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                if box_id(name) in boxes and marker in _environ(name):
                    found.append(int(name))
            except (OSError, IOError):
                pass  # gone, or a zombie
    return found


def _environ(pid):
    with open('/proc/%s/environ' % pid, 'rb') as f:
        return f.read().split(b'\0')


def _entry(path):
    try:
        st = os.lstat(path)
    except OSError:
        return None
    entry = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid)
    if stat.S_ISREG(st.st_mode):
        try:
            with open(path, 'rb') as f:
                entry += (hashlib.sha1(f.read()).hexdigest(),)
        except IOError:
            entry += ('unreadable',)  # when not run as root
    elif stat.S_ISLNK(st.st_mode):
        entry += (os.readlink(path),)
    return entry


class MachineLeftAsFound(unittest.TestCase):
    """Added by tests/run.py after the suite: `before` is the snapshot taken
    before it and `boxes` the namespaces of every box it made."""

    before = None
    boxes = ()

    def test_files_and_mounts_unchanged(self):
        self.assertEqual([], differences(self.before, snapshot()))

    def test_no_process_left_in_a_box(self):
        left = processes_in(self.boxes)
        names = [_cmdline(pid) for pid in left]
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.assertEqual([], names)


def _cmdline(pid):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            return '%d: %s' % (pid, f.read().replace(b'\0', b' ').decode('utf-8', 'replace'))
    except IOError:
        return '%d' % pid
