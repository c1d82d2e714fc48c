"""What the plug-in's suites share: a fresh working directory per test and
recorders standing in for the host's functions."""
import contextlib
import os
import shutil
import sys
import tempfile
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
