"""What the plug-in's suites share: a fresh working directory per test and
recorders standing in for the host's functions."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
import traceback
import unittest

import public
import velmora_main

try:
    import sandbox
except ImportError as error:
    sandbox = None
    SANDBOX_MISSING = 'the test sandbox (tests/sandbox) cannot be imported: %s' % error
else:
    SANDBOX_MISSING = None

PY2 = sys.version_info[0] == 2
CONFIG = os.path.join('plugin', 'velmora', 'config')
HERE = os.path.dirname(os.path.abspath(__file__))
# How many processes, and threads in each, change a store at once in the lock tests.
PROCESSES, THREADS = 4, 8


def read(path):
    with open(path, 'rb') as f:
        return f.read().decode('utf-8')


def write(path, text):
    directory = os.path.dirname(path)
    if directory and not os.path.isdir(directory):
        os.makedirs(directory)
    with open(path, 'wb') as f:
        f.write(text.encode('utf-8'))


class Recorder(object):
    """Stands in for one host function: records each call, answers in turn
    from `answers` (the last one repeats), or calls through to `real`."""

    def __init__(self, answers=None, real=None):
        self.calls = []
        self.answers = list(answers or [])
        self.real = real

    def __call__(self, *args):
        self.calls.append(args)
        if self.answers:
            return self.answers.pop(0) if len(self.answers) > 1 else self.answers[0]
        return self.real(*args) if self.real else None

    @property
    def args(self):
        """The first argument of each call, in order."""
        return [call[0] for call in self.calls]


class PluginTestCase(unittest.TestCase):
    """Runs each test in a fresh empty working directory of the host."""

    def setUp(self):
        self.origin = os.getcwd()
        self.workdir = tempfile.mkdtemp(prefix='velmora-test-')
        os.chdir(self.workdir)
        self.addCleanup(self._leave)

    def _leave(self):
        os.chdir(self.origin)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def host(self, name, answers=None, call_through=False):
        """Replaces public.<name> with a Recorder for the test's duration."""
        real = getattr(public, name)
        recorder = Recorder(answers, real if call_through else None)
        setattr(public, name, recorder)
        self.addCleanup(setattr, public, name, real)
        return recorder

    def plugin(self):
        return velmora_main.velmora_main()

    def case(self, **params):
        """self.subTest(**params) where unittest has it; on 2.7 a failure
        names the case and ends the test."""
        if hasattr(self, 'subTest'):
            return self.subTest(**params)
        return _named_case(params)


@contextlib.contextmanager
def _named_case(params):
    try:
        yield
    except AssertionError as error:
        raise AssertionError('%s (%s)' % (error, ', '.join('%s=%r' % item for item in sorted(params.items()))))


def in_threads(work, items, threads=THREADS):
    """Runs work(item) for every item, the items dealt out to `threads`
    threads that run at once; returns what the calls returned that was not
    None, and the traceback of each call that raised, in no particular order."""
    failures = []

    def run(mine):
        for item in mine:
            # An error must not end the thread quietly: its other items would
            # be missing with nothing to tell why.
            try:
                failure = work(item)
            except BaseException:
                failure = 'item %r raised:\n%s' % (item, traceback.format_exc())
            if failure is not None:
                failures.append(failure)

    workers = [threading.Thread(target=run, args=(items[t::threads],)) for t in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return failures


def in_processes(module, function, *args):
    """Runs module.function(p, *args) in PROCESSES fresh interpreters at once,
    p being 0, 1, ...; each call returns a list of failure texts. Returns each
    process's output and exit status (1 when it had failures)."""
    # The children find the modules where this process found them.
    search_path = [HERE] + [os.path.abspath(p) for p in sys.path if p]
    code = textwrap.dedent('''
        import sys
        sys.path[:0] = %r
        import %s as module
        failures = module.%s(*%r)
        sys.stdout.write('\\n'.join(failures))
        sys.exit(1 if failures else 0)
    ''')
    children = [subprocess.Popen([sys.executable, '-c', code % (search_path, module, function, (p,) + args)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                for p in range(PROCESSES)]
    return [(child.communicate()[0], child.returncode) for child in children]
