import os
import subprocess
import sys
import textwrap

from helpers import read
from share_fixture import EXPORTS, STORE, ShareTestCase, load

HERE = os.path.dirname(os.path.abspath(__file__))
SHARES, PROCESSES, THREADS = 200, 4, 8


def create_concurrently(redirect):
    """8 threads in each of 4 processes create 200 distinct shares at once.
    Returns each process's exit status and output."""
    for n in range(SHARES):
        os.makedirs('d/%03d' % n)
    # The children find the modules where this process found them.
    search_path = [HERE] + [os.path.abspath(p) for p in sys.path if p]
    code = textwrap.dedent('''
        import sys
        sys.path[:0] = %r
        import share_fixture
        failures = share_fixture.create_in_threads(list(range(%d, %d, %d)), %d, %r)
        sys.stdout.write('\\n'.join(failures))
        sys.exit(1 if failures else 0)
    ''')
    children = [subprocess.Popen([sys.executable, '-c', code % (search_path, p, SHARES, PROCESSES, THREADS, redirect)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                for p in range(PROCESSES)]
    return [(child.wait(), child.communicate()[0]) for child in children]


def check_all_shares_kept(test, exports_text):
    names = ['share-%03d' % n for n in range(SHARES)]
    test.assertEqual(sorted(r['share_name'] for r in load(read(STORE))), names)
    lines = exports_text.split('\n')
    test.assertEqual(len(lines), SHARES)
    test.assertEqual(sorted(line.split(' ')[0] for line in lines), ['d/%03d' % n for n in range(SHARES)])


class StoreLockTest(ShareTestCase):
    def test_no_share_is_lost_when_many_are_created_at_once(self):
        # /etc/exports is the test's own file here; the sandbox's suite runs the
        # same with the real one and the real exportfs.
        self.plugin()
        for status, output in create_concurrently(redirect=True):
            self.assertEqual(status, 0, output)
        check_all_shares_kept(self, read(EXPORTS))
