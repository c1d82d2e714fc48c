"""The test sandbox: the real NFS tools on this machine, inside private
namespaces that vanish with the test process.

    import sandbox

    class T(sandbox.BoxTestCase):
        def test_x(self):
            self.box.write_exports('/srv 127.0.0.1(ro)\\n')
            self.box.start_rpcbind()
            ...

Run box test classes through tests/run.py; see box.Box for what a box holds.
"""
from sandbox.box import Box, BoxTestCase, FIXTURES, GROUPS, USERS, fixture, registered, run

__all__ = ['Box', 'BoxTestCase', 'FIXTURES', 'GROUPS', 'USERS', 'fixture', 'registered', 'run']
