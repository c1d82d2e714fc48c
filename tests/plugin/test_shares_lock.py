from helpers import read
from share_fixture import EXPORTS, ShareTestCase, check_all_shares_kept, create_concurrently


class StoreLockTest(ShareTestCase):
    def test_no_share_is_lost_when_many_are_created_at_once(self):
        # /etc/exports is the test's own file here; the sandbox's suite runs the
        # same with the real one and the real exportfs.
        self.plugin()
        for output, status in create_concurrently('d', redirect=True):
            self.assertEqual(status, 0, output)
        check_all_shares_kept(self, 'd', read(EXPORTS))
