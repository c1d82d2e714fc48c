import errno
import os
import resource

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

    def test_no_change_goes_on_unlocked_when_no_descriptor_is_left(self):
        plugin = self.plugin()
        store = read(STORE)
        get = self.request()
        held = []
        limits = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (256, limits[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, limits)
        try:
            # Every descriptor taken: the lock cannot open the folder.
            while True:
                held.append(os.open(os.devnull, os.O_RDONLY))
        except OSError as error:
            self.assertEqual(error.errno, errno.EMFILE)
            try:
                with self.assertRaises(OSError) as caught:
                    plugin.create_share(get)
            finally:
                for fd in held:
                    os.close(fd)
        self.assertEqual(caught.exception.errno, errno.EMFILE)
        self.assertEqual(read(STORE), store)
