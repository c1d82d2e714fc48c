# -*- coding: utf-8 -*-
import ctypes
import errno
import fcntl
import os
import re
import signal
import sys
import threading
import time
import traceback
import unittest
from decimal import Decimal

import public

from helpers import PY2, PluginTestCase, read

SHM = '/dev/shm'
# Set by tests/oldkernel's launcher: system calls newer than Linux 3.10 answer
# ENOSYS, and O_TMPFILE answers this error.
OLD_KERNEL = os.environ.get('VELMORA_OLD_KERNEL')
SYS_PIDFD_OPEN = 434  # x86_64


def pidfd_open_works():
    """0 when this kernel (as the process sees it) has pidfd_open, else its errno."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.syscall(ctypes.c_long(SYS_PIDFD_OPEN), ctypes.c_int(os.getpid()), ctypes.c_int(0))
    if fd < 0:
        return ctypes.get_errno()
    os.close(fd)
    return 0


def pidfds():
    """How many pidfds this process holds."""
    count = 0
    for name in os.listdir('/proc/self/fd'):
        try:
            count += os.readlink('/proc/self/fd/' + name) == 'anon_inode:[pidfd]'
        except OSError:
            pass  # the listing's own descriptor, closed by now
    return count


def inheritable_descriptor():
    """A descriptor without close-on-exec, as a careless host leaves them."""
    fd = os.open('/dev/null', os.O_RDONLY)
    fcntl.fcntl(fd, fcntl.F_SETFD, fcntl.fcntl(fd, fcntl.F_GETFD) & ~fcntl.FD_CLOEXEC)
    return fd


class standard_input(object):
    """The read end of a fresh pipe as the process's standard input, which the
    runner's children inherit; `write_fd` is its other end."""

    def __enter__(self):
        read_fd, self.write_fd = os.pipe()
        self.saved = os.dup(0)
        os.dup2(read_fd, 0)
        os.close(read_fd)
        return self

    def close_input(self):
        if self.write_fd is not None:
            os.close(self.write_fd)
            self.write_fd = None

    def __exit__(self, *exc):
        os.dup2(self.saved, 0)
        os.close(self.saved)
        self.close_input()


def runner_files():
    return set(name for name in os.listdir(SHM) if name.startswith('zarnex_'))


def process_state(pid):
    """'Z' for a zombie, None when no such process is left."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            stat = f.read()
    except IOError:
        return None
    return stat[stat.rindex(')') + 2]


def wait_for(condition, seconds=5.0):
    give_up = time.time() + seconds
    while not condition() and time.time() < give_up:
        time.sleep(0.01)
    return condition()


class ExecShellTest(PluginTestCase):
    def setUp(self):
        super(ExecShellTest, self).setUp()
        self.run_shell = self.plugin().exec_shell

    def assertResult(self, result, expected):
        self.assertIs(type(result), tuple)
        self.assertEqual(result, expected)
        for item, want in zip(result, expected):
            self.assertIs(type(item), type(want), result)

    def timed(self, *args, **kwargs):
        begin = time.time()
        result = self.run_shell(*args, **kwargs)
        return result, time.time() - begin

    def test_outputs_are_decoded_item_by_item(self):
        cases = [
            ('echo out; echo err >&2', ('out\n', 'err\n')),
            ('echo only error >&2', ('', 'only error\n')),
            ('true', ('', '')),
            ('exit 3', ('', '')),
            ('printf "caf\\303\\251"', (u'caf\xe9'.encode('utf-8') if PY2 else u'caf\xe9', '')),
            # Item 0 fails: both stay bytes. Item 1 alone fails: item 0 is text.
            ('printf "\\377"; echo ok >&2', (b'\xff', b'ok\n')),
            ('echo ok; printf "\\377" >&2', ('ok\n', b'\xff')),
            ('nonexistent-command-x', ('', '/bin/sh: 1: nonexistent-command-x: not found\n')),
        ]
        for command, expected in cases:
            for timeout in (None, 0, 0.0, False, 3, 10.0):
                self.assertResult(self.run_shell(command, timeout=timeout), expected)
        self.assertResult(self.run_shell(cmdstring='echo a', shell=True), ('a\n', ''))

    def test_the_child_inherits_environment_directory_and_input(self):
        os.environ['VELMORA_SHELL_TEST'] = 'inherited'
        self.addCleanup(os.environ.pop, 'VELMORA_SHELL_TEST')
        with standard_input() as given:
            os.write(given.write_fd, b'from stdin\n')
            given.close_input()
            out, err = self.run_shell('echo $VELMORA_SHELL_TEST; pwd; head -1')
        self.assertEqual((out, err), ('inherited\n%s\nfrom stdin\n' % os.getcwd(), ''))

    def test_only_the_standard_descriptors_reach_the_child(self):
        leaked = inheritable_descriptor()
        self.addCleanup(os.close, leaked)
        for timeout in (None, 5):
            self.assertResult(self.run_shell('ls /proc/$$/fd; true', timeout=timeout), ('0\n1\n2\n', ''))

    def test_signals_the_interpreter_ignores_have_their_default_in_the_child(self):
        # The interpreter ignores SIGPIPE: were it still ignored, `yes` would
        # end with EPIPE on its error output instead of quietly.
        self.assertResult(self.run_shell('yes | head -c 3'), ('y\ny', ''))
        out, _ = self.run_shell('grep SigIgn /proc/$$/status')
        ignored = int(out.split()[1], 16)
        self.assertEqual(ignored & (1 << (signal.SIGPIPE - 1) | 1 << (signal.SIGXFSZ - 1)), 0, out)

    def test_no_limit_waits_for_the_end(self):
        for timeout in (None, 0):
            result, took = self.timed('sleep 0.3; echo done', timeout=timeout)
            self.assertResult(result, ('done\n', ''))
            self.assertGreaterEqual(took, 0.3)

    def test_a_limit_that_runs_out_leaves_the_child_running(self):
        result, took = self.timed('sleep 0.5; echo later > marker', timeout=0.3)
        self.assertResult(result, ('', 'Timed out'))
        self.assertGreaterEqual(took, 0.3)
        self.assertLess(took, 0.5)
        self.assertFalse(os.path.exists('marker'))
        self.assertTrue(wait_for(lambda: os.path.exists('marker')), 'the child did not go on')

    def test_a_limit_of_another_number_type(self):
        result, took = self.timed('sleep 2', timeout=Decimal('0.2'))
        self.assertResult(result, ('', 'Timed out'))
        self.assertLess(took, 1.5)

    def test_a_negative_limit_gives_up_after_one_step(self):
        result, took = self.timed('sleep 2', timeout=-1)
        self.assertResult(result, ('', 'Timed out'))
        self.assertLess(took, 1.0)

    def test_a_quick_command_costs_no_step(self):
        fastest = min(self.timed('true', timeout=3)[1] for _ in range(10))
        self.assertLess(fastest, 0.008)

    def test_64_mib_of_output_never_blocks(self):
        size = 64 << 20
        for timeout in (None, 30):
            out, err = self.run_shell('head -c %d /dev/zero; echo end >&2' % size, timeout=timeout)
            self.assertEqual((len(out), out[:1], out[-1:], err), (size, '\0', '\0', 'end\n'))

    def test_nothing_is_left_in_dev_shm(self):
        # Commands of this process alone: other suites may run the runner
        # beside it, and where O_TMPFILE fails their files have names for a moment.
        tag = '# %d %s' % (os.getpid(), self.id())
        commands = ['echo x ' + tag, 'sleep 0.2; echo late; echo late >&2 ' + tag]
        self.run_shell(commands[0])
        self.run_shell(commands[1], timeout=-1)
        self.run_shell('missing program ' + tag, shell=False)
        time.sleep(0.3)
        ours = ['zarnex_' + public.md5(c) for c in commands + ['missing program ' + tag]]
        self.assertEqual([n for n in runner_files() if any(n.startswith(o) for o in ours)], [])

    def test_children_left_running_hold_few_descriptors(self):
        # 300 commands that outlive their limit, each reading the standard
        # input until the test closes it; the host keeps little for them.
        outside = len(os.listdir('/proc/self/fd'))
        with standard_input() as given:
            before = len(os.listdir('/proc/self/fd'))
            for _ in range(300):
                self.assertResult(self.run_shell('echo $$ >> pids; read line', timeout=-1), ('', 'Timed out'))
            held = len(os.listdir('/proc/self/fd')) - before
            self.assertLessEqual(held, 64)

            def pids():
                with open('pids') as f:
                    found = [int(line) for line in f.read().split()]
                return found if len(found) == 300 else None
            self.assertTrue(wait_for(pids, 30))
            self.assertEqual([process_state(pid) for pid in pids()].count(None), 0)
            given.close_input()
        self.assertTrue(wait_for(lambda: all(process_state(pid) in ('Z', None) for pid in pids()), 30))
        self.run_shell('true')
        self.assertEqual([process_state(pid) for pid in pids()], [None] * 300)
        self.assertLessEqual(len(os.listdir('/proc/self/fd')), outside)

    def test_output_is_read_as_it_was_when_the_child_ended(self):
        # A writer left in the background goes on filling the same output;
        # the call reads what the shell's end left there, and returns at once.
        # (head bounds what it can write, should the runner read on.)
        for timeout in (None, 5):
            begin = time.time()
            try:
                out, err = self.run_shell('yes | head -c 500000000 & echo $! > writer; sleep 0.05; echo done',
                                          timeout=timeout)
                took = time.time() - begin
            finally:
                os.kill(int(read('writer')), signal.SIGKILL)
            self.assertEqual(err, '')
            after_done = len(out) - out.rindex('done\n') - len('done\n')
            self.assertLess(after_done, 128 << 20)
            self.assertLess(took, 2.0)

    def test_no_zombies_once_timed_out_children_have_ended(self):
        pid_files = ['pid%d' % i for i in range(20)]
        for name in pid_files:
            self.assertResult(self.run_shell('echo $$ > %s; sleep 0.2' % name, timeout=-1), ('', 'Timed out'))

        def pids():
            if not all(os.path.exists(name) and os.path.getsize(name) for name in pid_files):
                return None
            return [int(open(name).read()) for name in pid_files]
        self.assertTrue(wait_for(lambda: pids()))
        self.assertTrue(wait_for(lambda: all(process_state(pid) in ('Z', None) for pid in pids())))
        self.run_shell('true')
        self.assertEqual([process_state(pid) for pid in pids()], [None] * 20)

    def test_the_old_kernel_paths(self):
        """Under tests/oldkernel's launcher the runner takes its fallbacks: named
        output files unlinked at once, no pidfd, descriptors closed by listing
        them; on a kernel that has the new calls, it uses them."""
        pidfd_open_error = pidfd_open_works()
        if OLD_KERNEL:
            self.assertEqual(pidfd_open_error, errno.ENOSYS)
        elif pidfd_open_error:
            self.skipTest('this kernel has no pidfd_open, and the test is not run under tests/oldkernel')
        command = 'readlink /proc/$$/fd/1 /proc/$$/fd/2; ls /proc/$$/fd; true'
        out, err = self.run_shell(command)
        self.assertEqual(err, '')
        if OLD_KERNEL:
            named = r'/dev/shm/zarnex_%s\w{6}_%s \(deleted\)\n'
            digest = public.md5(command)
            expected = named % (digest, 'succ') + named % (digest, 'err')
        else:
            expected = r'/dev/shm/#\d+ \(deleted\)\n' * 2
        self.assertTrue(re.match(expected + '0\n1\n2\n$', out), out)

        self.assertResult(self.run_shell('sleep 0.3', timeout=-1), ('', 'Timed out'))
        self.assertEqual(pidfds() > 0, not OLD_KERNEL)

    def test_another_thread_runs_while_the_child_does(self):
        for timeout in (None, 5):
            ticks = []
            stop = threading.Event()

            def count():
                while not stop.is_set():
                    ticks.append(1)
                    time.sleep(0.001)
            worker = threading.Thread(target=count)
            worker.start()
            try:
                result = self.run_shell('sleep 1; echo done', timeout=timeout)
            finally:
                stop.set()
                worker.join()
            self.assertResult(result, ('done\n', ''))
            self.assertGreater(len(ticks), 100, timeout)

    def test_calls_at_the_same_time_use_their_own_files(self):
        results = []

        def run():
            for timeout in (None, 5) * 10:
                results.append(self.run_shell('echo $$; echo $$ >&2', timeout=timeout))
        workers = [threading.Thread(target=run) for _ in range(6)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual(len(results), 120)
        for out, err in results:
            self.assertTrue(out[:-1].isdigit() and out[-1:] == '\n', out)
            self.assertEqual(out, err)
        self.assertEqual(len(set(results)), 120)


class ExecShellErrorTest(PluginTestCase):
    """Failures answer ("", get_error_info()) with the error being handled."""

    def setUp(self):
        super(ExecShellErrorTest, self).setUp()
        self.run_shell = self.plugin().exec_shell
        self.handled = []

        def get_error_info():
            self.handled.append(sys.exc_info()[1])
            return 'described'
        self.replace('get_error_info', get_error_info)

    def replace(self, name, function):
        self.addCleanup(setattr, public, name, getattr(public, name))
        setattr(public, name, function)

    def fails_with(self, error_type, *args, **kwargs):
        self.handled = []
        self.assertEqual(self.run_shell(*args, **kwargs), ('', 'described'))
        self.assertEqual(len(self.handled), 1)
        self.assertIsInstance(self.handled[0], error_type)
        return self.handled[0]

    def test_a_program_that_is_not_found(self):
        error = self.fails_with(OSError, 'ls -l', shell=False)
        self.assertEqual((error.errno, error.filename), (errno.ENOENT, 'ls -l'))

    def test_a_digest_that_fails(self):
        def md5(text):
            raise ValueError('no digest')
        self.replace('md5', md5)
        self.fails_with(ValueError, 'true')

    def test_a_limit_that_cannot_be_compared(self):
        if PY2:
            self.skipTest('2.7 orders a float before any text, so such a limit never runs out')
        self.fails_with(TypeError, 'sleep 1', timeout='3')

    def test_a_command_line_that_cannot_be_run(self):
        self.fails_with(TypeError, 42)
        self.fails_with(ValueError, 'echo \0 x')

    def test_a_signal_handler_that_raises_ends_the_wait(self):
        class Alarm(Exception):
            pass

        def alarm(signum, frame):
            raise Alarm()
        previous = signal.signal(signal.SIGALRM, alarm)
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        for timeout in (None, 10):
            begin = time.time()
            # Late enough that a loaded machine has the wait under way, so the
            # signal interrupts the wait and not the call's way into it.
            signal.setitimer(signal.ITIMER_REAL, 0.5)
            self.fails_with(Alarm, 'sleep 5', timeout=timeout)
            self.assertLess(time.time() - begin, 4)

    def test_the_earlier_handled_error_comes_back(self):
        try:
            raise KeyError('earlier')
        except KeyError:
            self.fails_with(OSError, 'missing program', shell=False)
            self.assertIsInstance(sys.exc_info()[1], KeyError)
        if not PY2:
            # The earlier state comes back untouched, whatever it was.
            try:
                raise KeyError('earlier')
            except KeyError as error:
                error.__traceback__ = None
                self.fails_with(OSError, 'missing program', shell=False)
                self.assertIsNone(error.__traceback__)

    def test_the_hosts_description_is_its_traceback_text(self):
        self.replace('get_error_info', traceback.format_exc)
        out, err = self.run_shell('missing program', shell=False)
        self.assertEqual(out, '')
        self.assertIn("Error: [Errno 2] No such file or directory: 'missing program'", err)

    def test_errors_outside_the_guard_are_raised(self):
        self.replace('get_error_info', lambda: 1 / 0)
        self.assertRaises(ZeroDivisionError, self.run_shell, 'missing program', shell=False)
        saved = sys.modules.get('tempfile')
        sys.modules['tempfile'] = None  # makes "import tempfile" fail
        try:
            self.assertRaises(ImportError, self.run_shell, 'true')
        finally:
            sys.modules['tempfile'] = saved


if __name__ == '__main__':
    unittest.main()
