#!/usr/bin/env python
"""Runs the unittest suites of one folder, or one suite file of it:
    python tests/run.py SUITE_DIR|SUITE_FILE

Test classes run here in discovery order, except those of
sandbox.BoxTestCase: each of them runs in a child process of its own under
unshare, in fresh PID, network and mount namespaces that end with it, and its
outcomes are reported here as if it had run here.  After the suite, the
machine itself is checked: the files and trees the boxes hide, the mount
table, and no process left in any box.

Prints the unittest report and a closing line "N passed, N failed, N
skipped", also written to the file $VELMORA_RESULTS when that is set.
Box classes are why this is more than `python -m unittest`: unittest cannot
run a class in another process and report its outcomes as its own.  Exits 1 when a test failed or erred, else 77 (ctest's skip) when
the suite has box tests and every one of them was skipped, else 0.
"""
from __future__ import print_function

import binascii
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import unittest

TESTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TESTS)

import sandbox  # noqa: E402
from sandbox import box, machine  # noqa: E402

# The box process is the first of its PID namespace: when it ends, however it
# ends, the kernel kills everything else in the box, also daemons that changed
# their user (which clears a parent-death signal).  /proc is the box's own.
UNSHARE = ['unshare', '--pid', '--fork', '--kill-child', '--mount-proc',
           '--net', '--mount', '--propagation', 'private', '--']
# What the suite's exit status tells ctest when it could not run its system
# tests.
SKIPPED = 77


def main(argv):
    if len(argv) == 6 and argv[1] == '--in-box':
        return in_box(*argv[2:])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    suite_dir, pattern = os.path.abspath(argv[1]), 'test*.py'
    if os.path.isfile(suite_dir):
        suite_dir, pattern = os.path.split(suite_dir)
    top = _top_level(suite_dir)
    found = unittest.TestLoader().discover(suite_dir, pattern=pattern, top_level_dir=top)

    os.environ[machine.RUN_ENV] = '%d-%s' % (os.getpid(), binascii.hexlify(os.urandom(8)).decode('ascii'))
    before = machine.snapshot()
    boxes, box_runs = [], []
    suite = unittest.TestSuite()
    for cls, tests in _by_class(found):
        if issubclass(cls, sandbox.BoxTestCase):
            box_runs.append(BoxRun(tests, cls, top, boxes))
            suite.addTest(box_runs[-1])
        else:
            suite.addTest(unittest.TestSuite(tests))
    check = machine.MachineLeftAsFound
    check.before, check.boxes = before, boxes
    suite.addTest(unittest.TestLoader().loadTestsFromTestCase(check))

    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=Result).run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    closing = '%d passed, %d failed, %d skipped' % (result.passed, failed, len(result.skipped))
    print(closing)
    sys.stdout.flush()
    # scripts/test shows each suite's count beside ctest's, which tells only
    # whether a suite passed.
    if os.environ.get('VELMORA_RESULTS'):
        _write_result(os.environ['VELMORA_RESULTS'], closing)
    if failed:
        return 1
    kinds = [kind for run in box_runs for kind in run.kinds]
    if kinds and set(kinds) == set(['skip']):
        return SKIPPED
    return 0


class BoxRun(unittest.TestSuite):
    """The tests of one box class, run by a child process in namespaces of
    its own and replayed into this run's result."""

    unavailable = None  # why no box can be made here, once known

    def __init__(self, tests, cls, top, boxes):
        unittest.TestSuite.__init__(self, tests)
        self.cls, self.top, self.boxes = cls, top, boxes
        self.kinds = []  # the outcome of each test, as the box reported it

    def run(self, result, debug=False):
        reason = _box_unavailable()
        if reason:
            for test in self:
                self._replay(result, {'id': test.id(), 'name': str(test),
                                      'doc': test.shortDescription(), 'started': True,
                                      'outcome': 'skip', 'text': reason})
            return result
        # The report is an open file without a name: no folder that the box
        # hides can keep it from the box.
        report = tempfile.TemporaryFile()
        try:
            # What this run printed so far comes before what the box prints.
            sys.stdout.flush()
            sys.stderr.flush()
            status = start_box(report.fileno(), self.top, self.cls.__module__,
                               self.cls.__name__).wait()
            report.seek(0)
            lines = report.read().decode('utf-8').splitlines()
        finally:
            report.close()
        done = False
        for entry in _entries(lines):
            if 'box' in entry:
                self.boxes.append(entry['box'])
            elif 'outcome' in entry:
                self._replay(result, entry)
            else:
                done = True
        if status != 0 or not done:
            name = '%s.%s' % (self.cls.__module__, self.cls.__name__)
            self._replay(result, {'id': name, 'name': 'box of %s' % name, 'doc': None,
                                  'started': False, 'outcome': 'error',
                                  'text': 'the box process ended with status %d before it '
                                          'reported every test\n' % status})
        return result

    def _replay(self, result, outcome):
        self.kinds.append(outcome['outcome'])
        _replay(result, outcome)


def start_box(report_fd, top, module, name, prefix=(), **popen_args):
    """Starts the box process of one class in namespaces of its own; it
    writes its report to report_fd, one line per entry.  prefix: a command
    that unshare is handed to as arguments."""
    env = dict(os.environ)
    env[box.OUTER_NS_ENV] = box.namespaces()
    if sys.version_info[0] >= 3:
        popen_args['pass_fds'] = (report_fd,)
    else:
        _set_inheritable(report_fd, True)
        popen_args['close_fds'] = False
    return subprocess.Popen(list(prefix) + UNSHARE + [
        sys.executable, os.path.abspath(__file__), '--in-box', str(report_fd),
        top, module, name], env=env, **popen_args)


def in_box(report_fd, top, module, name):
    """The child side: runs one class in the namespaces unshare made,
    reporting each outcome as it comes, so that a box killed part way still
    tells what it did."""
    report_fd = int(report_fd)
    # Nothing the tests start may hold the report open.
    _set_inheritable(report_fd, False)
    sys.path.insert(0, top)
    _report(report_fd, {'box': box.box_id()})
    __import__(module)
    cls = getattr(sys.modules[module], name)
    recorder = Recorder(lambda outcome: _report(report_fd, outcome))
    unittest.TestSuite([unittest.TestLoader().loadTestsFromTestCase(cls)]).run(recorder)
    _report(report_fd, {'done': True})
    return 0


class Recorder(unittest.TestResult):
    """Hands each outcome as plain data to `report`, for the parent to
    replay."""

    def __init__(self, report):
        unittest.TestResult.__init__(self)
        self._report = report
        self._started = set()

    def startTest(self, test):
        unittest.TestResult.startTest(self, test)
        self._started.add(test.id())

    def _add(self, test, outcome, text=''):
        self._report({'id': test.id(), 'name': str(test), 'doc': test.shortDescription(),
                      'started': test.id() in self._started, 'outcome': outcome,
                      'text': text})

    def addSuccess(self, test):
        self._add(test, 'success')

    def addFailure(self, test, err):
        self._add(test, 'failure', self._exc_info_to_string(err, test))

    def addError(self, test, err):
        self._add(test, 'error', self._exc_info_to_string(err, test))

    def addSkip(self, test, reason):
        self._add(test, 'skip', reason)

    def addExpectedFailure(self, test, err):
        self._add(test, 'expected failure', self._exc_info_to_string(err, test))

    def addUnexpectedSuccess(self, test):
        self._add(test, 'unexpected success')

    def addSubTest(self, test, subtest, err):
        if err is not None:
            failed = issubclass(err[0], test.failureException)
            self._add(subtest, 'failure' if failed else 'error', self._exc_info_to_string(err, test))


class Result(unittest.TextTestResult):
    """The text result, able to show an outcome that happened in a box."""

    def __init__(self, *args, **kwargs):
        unittest.TextTestResult.__init__(self, *args, **kwargs)
        self.passed = 0

    def addSuccess(self, test):
        unittest.TextTestResult.addSuccess(self, test)
        self.passed += 1

    def addExpectedFailure(self, test, err):
        unittest.TextTestResult.addExpectedFailure(self, test, err)
        self.passed += 1

    def _exc_info_to_string(self, err, test):
        if isinstance(err[1], BoxOutcome):
            return err[1].text
        return unittest.TextTestResult._exc_info_to_string(self, err, test)


class BoxOutcome(Exception):
    """A failure or error as the box process formatted it."""

    def __init__(self, text):
        Exception.__init__(self, text)
        self.text = text


class Replayed(object):
    """Stands for a test that ran in a box process."""

    failureException = AssertionError

    def __init__(self, outcome):
        self._outcome = outcome

    def id(self):
        return self._outcome['id']

    def __str__(self):
        return self._outcome['name']

    def shortDescription(self):
        return self._outcome['doc']


def _replay(result, outcome):
    test, kind = Replayed(outcome), outcome['outcome']
    err = (BoxOutcome, BoxOutcome(outcome['text']), None)
    if outcome['started']:
        result.startTest(test)
    if kind == 'success':
        result.addSuccess(test)
    elif kind == 'skip':
        result.addSkip(test, outcome['text'])
    elif kind == 'failure':
        result.addFailure(test, err)
    elif kind == 'expected failure':
        result.addExpectedFailure(test, err)
    elif kind == 'unexpected success':
        result.addUnexpectedSuccess(test)
    else:
        result.addError(test, err)
    if outcome['started']:
        result.stopTest(test)


def _box_unavailable():
    if BoxRun.unavailable is None:
        BoxRun.unavailable = ''
        if os.geteuid() != 0:
            BoxRun.unavailable = 'needs root for its namespaces'
        else:
            try:
                p = subprocess.Popen(UNSHARE + ['true'], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                err = p.communicate()[1]
                if p.returncode != 0:
                    BoxRun.unavailable = 'unshare fails here: %s' % err.decode('utf-8', 'replace').strip()
            except OSError:
                BoxRun.unavailable = 'needs unshare (util-linux)'
    return BoxRun.unavailable


def _by_class(suite):
    """(class, its tests) in discovery order."""
    groups = []
    for test in _flatten(suite):
        if groups and groups[-1][0] is type(test):
            groups[-1][1].append(test)
        else:
            groups.append((type(test), [test]))
    return groups


def _flatten(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            for inner in _flatten(test):
                yield inner
        else:
            yield test


def _top_level(folder):
    # Discovery imports a package folder by its dotted name from the first
    # folder above it that is not a package.
    while os.path.isfile(os.path.join(folder, '__init__.py')):
        folder = os.path.dirname(folder)
    return folder


def _report(fd, entry):
    # One write per line: a box killed mid-report leaves at most a cut last
    # line, which the parent passes over.
    os.write(fd, (json.dumps(entry) + '\n').encode('utf-8'))


def _entries(lines):
    for line in lines:
        try:
            yield json.loads(line, object_hook=_native_keys)
        except ValueError:
            return


def _write_result(path, closing):
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        try:
            os.makedirs(folder)
        except OSError:
            pass  # made by a suite running beside this one
    with open(path, 'w') as f:
        f.write(closing + '\n')


def _set_inheritable(fd, inheritable):
    flags = fcntl.fcntl(fd, fcntl.F_GETFD)
    if inheritable:
        flags &= ~fcntl.FD_CLOEXEC
    else:
        flags |= fcntl.FD_CLOEXEC
    fcntl.fcntl(fd, fcntl.F_SETFD, flags)


def _native_keys(obj):
    # Python 2's json gives unicode; its unittest output wants str.
    if sys.version_info[0] >= 3:
        return obj
    return dict((k.encode('utf-8'), v.encode('utf-8') if isinstance(v, unicode) else v)  # noqa: F821
                for k, v in obj.items())


if __name__ == '__main__':
    sys.exit(main(sys.argv))
