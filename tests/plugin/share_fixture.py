# -*- coding: utf-8 -*-
"""What the share suites share: a working directory with one share folder,
/etc/exports redirected to a file of the test, exportfs recorded, and a user
database of the test's own."""
import json
import os
import shutil
import subprocess
import sys
import textwrap
from collections import OrderedDict

import public

from helpers import CONFIG, HERE, PROCESSES, PY2, PluginTestCase, Recorder, in_processes, in_threads, read, write

STORE = os.path.join(CONFIG, 'share.json')
# Stands in for /etc/exports, in the test's working directory.
EXPORTS = 'exports'
EXPORTFS = '/usr/sbin/exportfs -avr'
KEYS = ['share_name', 'path', 'limit_address', 'rw_mode', 'sync_mode', 'user', 'squash', 'ps', 'addtime']
PORTS = '111/32874-65535'
# The user database of the suites: redis is one of the allowed users that this
# system does not have.
USERS = {'root': (0, 0), 'www': (1000, 1010), 'mysql': (1001, 1011)}


# The refusals of what must not reach the store.
ABSOLUTE = "path must be an absolute path, beginning with '/'"
PATH_UTF8 = 'path must be text that can be encoded as UTF-8'
PATH_CONTROL = 'path must not contain a line break or another control character'
LIMIT_UTF8 = 'limit_address must be text that can be encoded as UTF-8'
LIMIT_CONTROL = 'limit_address must not contain a line break or another control character'
CLIENTS = ('limit_address must be clients separated by blanks, each a host name, an IP address, a network, '
           'a wildcard name, an @netgroup or *')
# The failures of a change that cannot be made whole.
STORE_FAILED = 'Failed to write the share store: plugin/velmora/config/share.json'
KEPT_UNREADABLE = 'The store cannot be read and no copy of it could be kept: plugin/velmora/config/share.json'
EXPORTS_FAILED = 'Failed to write /etc/exports'
UNWRITABLE_SHARE = 'The share cannot be written to /etc/exports as UTF-8: '
# What a text that cannot be encoded as UTF-8 holds: a lone surrogate on 3.x
# (how the file system gives a name that is not UTF-8), a byte that is not
# UTF-8 in a 2.7 str.
NOT_UTF8 = b'\xe9' if PY2 else u'\udce9'


def native(text):
    """A message as the plug-in builds it: a native str (UTF-8 bytes on 2.7)."""
    return text.encode('utf-8') if PY2 else text


def unknown_user(name):
    # The error that pwd.getpwnam raises for a missing name.
    return KeyError("getpwnam(): name not found: '%s'" % str(name))


def redirected_write_file(real, exports):
    """public.writeFile, writing /etc/exports into `exports` instead."""
    def write_file(path, text, *rest):
        return real(exports if path == '/etc/exports' else path, text, *rest)
    return write_file


def load(text):
    return json.loads(text, object_pairs_hook=OrderedDict)


def share(name, path='share', user='www', **changes):
    """A stored share record, keys in order."""
    record = OrderedDict([('share_name', name), ('path', path), ('limit_address', '192.168.1.0/24'),
                          ('rw_mode', 'rw'), ('sync_mode', 'sync'), ('user', user),
                          ('squash', 'all_squash'), ('ps', ''), ('addtime', 1)])
    record.update(changes)
    return record


class ShareTestCase(PluginTestCase):
    def setUp(self):
        PluginTestCase.setUp(self)
        os.mkdir('share')
        self.write_file = Recorder(real=redirected_write_file(public.writeFile, EXPORTS))
        self.addCleanup(setattr, public, 'writeFile', public.writeFile)
        public.writeFile = self.write_file
        self.exec_shell = self.host('ExecShell', answers=[('', '')])
        self.user_lookups = []
        self.subject = self.plugin()
        self.subject.get_user_id = self.get_user_id
        self.subject.get_accept_ports = lambda: PORTS
        del self.write_file.calls[:]  # the constructor's

    def get_user_id(self, user):
        self.user_lookups.append(user)
        if user not in USERS:
            raise unknown_user(user)
        return USERS[user]

    def request(self, **fields):
        """A request for the share 'a' of the folder 'share' (its absolute
        path); a field given as None is left out."""
        values = dict(share_name='a', path=os.path.abspath('share'), limit_address='192.168.1.0/24', rw_mode='rw',
                      sync_mode='sync', user='www', squash='all_squash', ps='remark')
        values.update(fields)
        return public.dict_obj(**dict((k, v) for k, v in values.items() if v is not None))

    def store(self):
        return load(read(STORE))

    def write_store(self, records):
        write(STORE, records if isinstance(records, str) else json.dumps(records))

    def exports(self):
        return read(EXPORTS) if os.path.exists(EXPORTS) else None

    def exportfs_runs(self):
        return self.exec_shell.args.count(EXPORTFS)

    def assertReply(self, reply, status, text):
        self.assertEqual(reply, {'status': status, 'msg': native(text)})

    def assertNothingWritten(self, store_before):
        self.assertEqual(read(STORE), store_before)
        self.assertEqual(self.write_file.calls, [])
        self.assertEqual(self.exec_shell.calls, [])
        self.assertEqual(public.read_log(), [])


def prepare_share_box(test):
    """The start of a share test in a box: an empty /etc/exports, test.srv the
    folder for the shares' directories, and both that folder and the plug-in's
    configuration removed after the test."""
    test.box.write_exports('')
    test.srv = os.path.join(test.box.root, 'srv')
    test.addCleanup(shutil.rmtree, os.path.join(test.box.workdir, 'plugin'), True)
    test.addCleanup(shutil.rmtree, test.srv, True)


def create_in_threads(numbers, base, redirect):
    """Creates the shares share-NNN of the folders base/NNN from THREADS
    threads sharing one instance, as a host does; returns the replies that were
    not a success. With `redirect`, /etc/exports is the file EXPORTS and
    exportfs is not run."""
    import velmora_main
    if redirect:
        public.writeFile = redirected_write_file(public.writeFile, EXPORTS)
        public.ExecShell = lambda command: ('', '')
    plugin = velmora_main.velmora_main()

    def create(n):
        get = public.dict_obj(share_name='share-%03d' % n, path=os.path.join(base, '%03d' % n), limit_address='127.0.0.1',
                              rw_mode='rw', sync_mode='sync', user='root', squash='root_squash', ps='')
        reply = plugin.create_share(get)
        if reply != {'status': True, 'msg': 'Created successfully!'}:
            return repr(reply)

    return in_threads(create, numbers)


SHARES = 200


def create_part(p, base, redirect):
    """What process p of create_concurrently does."""
    return create_in_threads(list(range(p, SHARES, PROCESSES)), base, redirect)


def create_concurrently(base, redirect):
    """8 threads in each of 4 processes create 200 distinct shares of the
    folders base/NNN at once. Returns each process's output and exit status."""
    base = os.path.abspath(base)
    for n in range(SHARES):
        os.makedirs(os.path.join(base, '%03d' % n))
    return in_processes('share_fixture', 'create_part', base, redirect)


def check_all_shares_kept(test, base, exports_text):
    base = os.path.abspath(base)
    names = ['share-%03d' % n for n in range(SHARES)]
    # A kept copy of the store would tell a reset from two writers overlapping.
    test.assertEqual(sorted(r['share_name'] for r in load(read(STORE))), names, os.listdir(os.path.dirname(STORE)))
    lines = exports_text.split('\n')
    test.assertEqual(len(lines), SHARES)
    test.assertEqual(sorted(line.split(' ')[0] for line in lines),
                     [os.path.join(base, '%03d' % n) for n in range(SHARES)])


def create_with_the_store_removed(base, processes=8, redirect=False):
    """`processes` processes make their instance, then, once share.json has
    been removed, each creates the share share-N of the folder base/N at the
    same moment. Returns each process's reply (a text) and exit status."""
    base = os.path.abspath(base)
    search_path = [HERE] + [os.path.abspath(p) for p in sys.path if p]
    code = textwrap.dedent('''
        import os, sys
        sys.path[:0] = %r
        import public, share_fixture, velmora_main
        if %r:
            public.writeFile = share_fixture.redirected_write_file(public.writeFile, share_fixture.EXPORTS)
            public.ExecShell = lambda command: ('', '')
        plugin = velmora_main.velmora_main()
        n = int(sys.argv[1])
        get = public.dict_obj(share_name='share-%%d' %% n, path=os.path.join(%r, str(n)), limit_address='127.0.0.1',
                              rw_mode='rw', sync_mode='sync', user='root', squash='root_squash', ps='')
        sys.stdout.write('ready\\n')
        sys.stdout.flush()
        sys.stdin.readline()
        reply = plugin.create_share(get)
        sys.stdout.write(repr(sorted(reply.items())))
        sys.exit(0 if reply == {'status': True, 'msg': 'Created successfully!'} else 1)
    ''') % (search_path, redirect, base)
    children = []
    for n in range(processes):
        os.makedirs(os.path.join(base, str(n)))
        children.append(subprocess.Popen([sys.executable, '-c', code, str(n)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
    for child in children:
        child.stdout.readline()
    os.remove(STORE)
    for child in children:
        child.stdin.write(b'go\n')
        child.stdin.flush()
    return [(child.communicate()[0], child.returncode) for child in children]
