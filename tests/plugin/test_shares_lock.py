from helpers import read
from share_fixture import (EXPORTS, STORE, ShareTestCase, check_all_shares_kept, create_concurrently,
                           create_with_the_store_removed, load)


class StoreLockTest(ShareTestCase):
    def test_no_share_is_lost_when_many_are_created_at_once(self):
        # /etc/exports is the test's own file here; the sandbox's suite runs the
        # same with the real one and the real exportfs.
        self.plugin()
        for output, status in create_concurrently('d', redirect=True):
            self.assertEqual(status, 0, output)
        check_all_shares_kept(self, 'd', read(EXPORTS))

    def test_the_lock_holds_while_the_store_is_missing(self):
        # The folder is locked, not the file: a store removed under the
        # instances locks as before.
        for output, status in create_with_the_store_removed('d', redirect=True):
            self.assertEqual(status, 0, output)
        self.assertEqual(sorted(r['share_name'] for r in load(read(STORE))), ['share-%d' % n for n in range(8)])
        self.assertEqual(len(read(EXPORTS).split('\n')), 8)
