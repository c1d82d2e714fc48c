"""A box for test_box to kill: not found by discovery, run only by hand."""
from __future__ import print_function

import os
import subprocess
import sys
import time

import sandbox

_DEVNULL = open(os.devnull, 'wb')


class HeldBox(sandbox.BoxTestCase):

    def test_waits_to_be_killed(self):
        # Daemons that drop their user, a plain child, and processes in a
        # mount namespace nested in the box's, as the feeders run the tools.
        self.box.start_rpcbind()
        self.box.start_mountd()
        left = [['sleep', '600'], ['unshare', '--mount', '--propagation', 'private', 'sleep', '600']]
        for argv in left:
            subprocess.Popen(argv, stdin=_DEVNULL, stdout=_DEVNULL, close_fds=True)
        if os.path.exists('/sbin/nfsiostat'):
            self.box.feed_mountstats(sandbox.fixture('mountstats-v3'))
            report = os.path.join(self.box.root, 'nfsiostat.out')
            with open(report, 'wb') as out:
                subprocess.Popen(['/sbin/nfsiostat', '600'], stdin=_DEVNULL, stdout=out, close_fds=True)
            left.append('nfsiostat')
            # Its first report comes once the feeder's shell has become the
            # tool, which then waits for the next.
            deadline = time.time() + 10
            while not os.path.getsize(report) and time.time() < deadline:
                time.sleep(0.01)
        print('ready', len(left) + 2)
        sys.stdout.flush()
        time.sleep(600)
