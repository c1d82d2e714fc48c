import unittest

from helpers import in_threads


class InThreadsTest(unittest.TestCase):
    def test_a_call_that_raises_is_a_failure_and_its_thread_goes_on(self):
        # A thread ended by an error would drop its later items with nothing
        # reported: the concurrent-creation tests would then see records lost.
        done = []

        def work(n):
            if n == 2:
                raise OSError(11, 'refused')
            done.append(n)
            return 'odd %d' % n if n == 5 else None

        failures = in_threads(work, list(range(20)), threads=2)
        self.assertEqual(sorted(done), [n for n in range(20) if n != 2])
        self.assertEqual(len(failures), 2, failures)
        raised = [f for f in failures if f != 'odd 5']
        self.assertEqual(len(raised), 1, failures)
        self.assertTrue(raised[0].startswith('item 2 raised:\n'), raised[0])
        self.assertIn('refused', raised[0])
