"""The policy check on libraries built to break it and to pass it
(tests/policy/fixtures, built into $VELMORA_POLICY_FIXTURES)."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import check_policy

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_policy.py')
FIXTURES = os.environ.get('VELMORA_POLICY_FIXTURES', '')


def check(*args):
    p = subprocess.Popen([sys.executable, CHECK] + list(args), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    out = p.communicate()[0].decode('utf-8')
    return p.returncode, out.splitlines()


def fixture(name):
    path = os.path.join(FIXTURES, name)
    if not os.path.isfile(path):
        raise unittest.SkipTest('%s is not built (set VELMORA_POLICY_FIXTURES to the build\'s '
                                'policy-fixtures folder)' % path)
    return path


class ModuleCheckTest(unittest.TestCase):

    def test_names_each_offence(self):
        breaks = fixture('libpolicy_breaks_policy.so')
        status, lines = check('--python', '2.7', breaks)
        self.assertEqual(status, 1, lines)
        for offence in [
                'posix_spawn_file_actions_addclosefrom_np@GLIBC_2.34 is newer than GLIBC_2.17',
                'stat@GLIBC_2.33 is newer than GLIBC_2.17',
                '_ZNSt10filesystem12current_pathB5cxx11Ev@GLIBCXX_3.4.26 is newer than GLIBCXX_3.4.19',
                'needs libpolicy_helper.so, a library the policy does not allow',
                'policy_fixture_nowhere is undefined and has no version: an older system may lack it',
                'PyUnicodeUCS4_FromString exists only in a 2.7 of one unicode width (narrow or wide)']:
            self.assertIn('%s: %s' % (breaks, offence), lines)
        self.assertEqual(lines[-1], '%s: %d outside the manylinux2014 policy' % (breaks, len(lines) - 1))

    def test_unicode_width_matters_on_2_only(self):
        breaks = fixture('libpolicy_breaks_policy.so')
        status, lines = check('--python', '3.7', breaks)
        self.assertEqual(status, 1, lines)
        self.assertFalse([line for line in lines if 'PyUnicodeUCS4_FromString' in line], lines)

    def test_passes_within_the_policy(self):
        within = fixture('libpolicy_within_policy.so')
        self.assertEqual(check('--python', '2.7', within),
                         (0, ['%s: within the manylinux2014 policy' % within]))

    def test_checks_every_module_named(self):
        within, breaks = fixture('libpolicy_within_policy.so'), fixture('libpolicy_breaks_policy.so')
        status, lines = check(breaks, within)
        self.assertEqual(status, 1)
        self.assertEqual(lines[-1], '%s: within the manylinux2014 policy' % within)


class StubLinkTest(unittest.TestCase):
    """A library linked as the modules are, against the glibc 2.17 stubs."""

    def test_binds_each_function_where_glibc_2_17_has_it(self):
        linked = fixture('libpolicy_old_glibc_link.so')
        symbols = set('%s@%s' % (s.name, s.version) for s in check_policy.dynamic_symbols(linked))
        for bound in ['pthread_create@GLIBC_2.2.5', 'clock_gettime@GLIBC_2.17', 'memcpy@GLIBC_2.14',
                      '__xstat@GLIBC_2.2.5']:
            self.assertIn(bound, symbols)
        # pthread_create is libc's since 2.34, and libpthread's on 2.17.
        self.assertIn(('GLIBC_2.2.5', 'libpthread.so.0'), check_policy.needed_versions(linked))
        self.assertNotIn('libstdc++.so.6', check_policy.needed_libraries(linked))
        # What glibc 2.17 lacks stays undefined, and the check names it alone.
        self.assertEqual(check(linked), (1, [
            '%s: posix_spawn_file_actions_addclosefrom_np is undefined and has no version: '
            'an older system may lack it' % linked,
            '%s: 1 outside the manylinux2014 policy' % linked]))

    def test_runs_on_this_glibc(self):
        linked = ctypes.CDLL(fixture('libpolicy_old_glibc_link.so'))
        self.assertEqual(linked.policy_fixture_old_glibc(b'/'), 7)


class SourceCheckTest(unittest.TestCase):

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)

    def write(self, name, text):
        path = os.path.join(self.top, name)
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        with open(path, 'w') as f:
            f.write(text)
        return path

    def test_names_each_line_that_reads_py_unicode(self):
        bad = self.write('frame/text.cpp', 'int n;\nn = PyUnicode_GET_SIZE(o);\n'
                                           'Py_UNICODE* u = PyUnicode_AS_UNICODE(o);\n')
        self.write('frame/fine.hpp', 'PyObject* t = PyCodec_Decode(b, "utf-8", "strict");\n')
        self.write('build/generated.cpp', 'Py_UNICODE* skipped;\n')
        status, lines = check('--sources', self.top)
        self.assertEqual(status, 1)
        self.assertEqual(lines, [
            '%s:2: PyUnicode_GET_SIZE works in a 2.7 of one unicode width only' % bad,
            '%s:3: Py_UNICODE works in a 2.7 of one unicode width only' % bad,
            '%s:3: PyUnicode_AS_UNICODE works in a 2.7 of one unicode width only' % bad,
            '3 places tied to one unicode width of 2.7'])

    def test_passes_sources_without_it(self):
        self.write('core/text.cpp', '// PyUnicode_AsUTF8 is a 3.x function of one name\n')
        self.assertEqual(check('--sources', self.top), (0, ['0 places tied to one unicode width of 2.7']))


if __name__ == '__main__':
    unittest.main()
