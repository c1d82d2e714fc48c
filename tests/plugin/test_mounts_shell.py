# -*- coding: utf-8 -*-
"""The mount command lines through the real /bin/sh, in the test sandbox:
the box's `mount` stand-in, first on PATH, records the arguments it gets."""
import os
import subprocess
import unittest

import public
import velmora_main

from helpers import PY2, SANDBOX_MISSING, sandbox
from mount_fixture import FIELDS, OPTIONS, SCRIPT

# Each value goes into an export path and a mount point; none may reach the
# shell as anything but part of one argument.
VALUES = [u'with blank', u"single'quote", u'double"quote', u'$(touch /run/box/ran-dollar)',
          u'`touch /run/box/ran-tick`', u'back\\slash', u'line\nbreak', u'caf\u00e9', u"all ' \" $(x) ` \\ \n \u00e9"]
MARKERS = ('/run/box/ran-dollar', '/run/box/ran-tick')
DEVNULL = open(os.devnull, 'wb')


def native(text):
    return text.encode('utf-8') if PY2 else text


def sh(*argv):
    # The box's PATH, with the stand-in first, is this process's own.
    child = subprocess.Popen(['/bin/sh'] + list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return child.communicate()[0]


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class ShellQuotingTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    def setUp(self):
        sandbox.BoxTestCase.setUp(self)
        self.plugin = velmora_main.velmora_main()
        self.mounts = []  # (mount point as the command gives it, export)
        for n, value in enumerate(VALUES):
            path = os.path.join(self.box.root, u'm%d' % n, value)
            self.mounts.append(self.create(u'm%d' % n, u'/export/' + value, path, path))
        # A relative mount point that begins with '-' reaches mount behind "./".
        self.mounts.append(self.create(u'dash', u'/export/-x', u'-o ro', u'./-o ro'))
        self.mounts.reverse()  # store order, newest first

    def create(self, name, nfs_path, mount_path, given_to_mount):
        fields = dict(FIELDS, mount_name=name, nfs_path=native(nfs_path), mount_path=native(mount_path))
        reply = self.plugin.create_mount(public.dict_obj(**fields))
        self.assertEqual(reply, {'status': True, 'msg': 'Created successfully!'}, name)
        self.addCleanup(self.unmount, native(mount_path))
        return ['-t', 'nfs', '-o', OPTIONS.format('hard,'), native(u'10.0.0.5:' + nfs_path), native(given_to_mount)]

    def unmount(self, path):
        # The stand-in mounted a tmpfs there, maybe twice.
        for _ in range(3):
            subprocess.call(['/bin/umount', '-n', path], stderr=DEVNULL)

    def test_each_line_and_the_script_give_mount_each_value_as_one_argument(self):
        for expected, record in zip(self.mounts, self.plugin.get_mount_config()):
            self.box.clear_calls()
            line = self.plugin.get_mount_cmd(record)
            output = sh('-c', line)
            self.assertEqual(self.box.calls('mount'), [expected], (line, output))

        self.box.clear_calls()
        output = sh(SCRIPT)
        self.assertEqual(self.box.calls('mount'), self.mounts, output)
        for marker in MARKERS:
            self.assertFalse(os.path.exists(marker), marker)
