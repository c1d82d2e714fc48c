# -*- coding: utf-8 -*-
"""What the mount suites share: a working directory with the plug-in's
stores, the host's writeFile recorded, and requests and records of mounts."""
import json
import os
from collections import OrderedDict

import public

from helpers import CONFIG, PROCESSES, PluginTestCase, in_processes, in_threads, read, write

STORE = os.path.join(CONFIG, 'mount.json')
SCRIPT = os.path.join(CONFIG, 'mount_script.sh')
KEYS = ['mount_name', 'server_address', 'nfs_path', 'mount_path', 'rsize', 'wsize', 'hard', 'retrans',
        'noresvport', 'vers', 'proto', 'timeo', 'auto_mount', 'ps', 'addtime']
FIELDS = dict(mount_name='a', server_address='10.0.0.5', nfs_path='/srv/nfs', mount_path='mnt/a',
              rsize='1048576', wsize='1048576', hard='1', retrans='2', noresvport='0', vers='4', proto='tcp',
              timeo='60', auto_mount='1', ps='remark')
OPTIONS = 'vers=4,nolock,noacl,proto=tcp,rsize=1048576,wsize=1048576,{0}timeo=600,retrans=2'
STORE_FAILED = 'Failed to write the mount store: plugin/velmora/config/mount.json'


def load(text):
    return json.loads(text, object_pairs_hook=OrderedDict)


def mount(name, mount_path=None, **changes):
    """A stored mount record, keys in order, as the request FIELDS makes it."""
    record = OrderedDict([('mount_name', name), ('server_address', '10.0.0.5'), ('nfs_path', '/srv/nfs'),
                          ('mount_path', mount_path or 'mnt/' + name), ('rsize', 1048576), ('wsize', 1048576),
                          ('hard', 1), ('retrans', 2), ('noresvport', 0), ('vers', 4), ('proto', 'tcp'),
                          ('timeo', 600), ('auto_mount', 1), ('ps', ''), ('addtime', 1)])
    record.update(changes)
    return record


def command(record):
    """The command line of a record whose values are plain words."""
    return "mount -t nfs -o %s '%s:%s' '%s'" % (
        OPTIONS.format('hard,' if record['hard'] == 1 else ''), record['server_address'], record['nfs_path'],
        record['mount_path'])


class MountTestCase(PluginTestCase):
    def setUp(self):
        PluginTestCase.setUp(self)
        self.subject = self.plugin()
        self.write_file = self.host('writeFile', call_through=True)

    def request(self, **fields):
        """A request for the mount 'a' at mnt/a; a field given as None is left out."""
        values = dict(FIELDS)
        values.update(fields)
        return public.dict_obj(**dict((k, v) for k, v in values.items() if v is not None))

    def store(self):
        return load(read(STORE))

    def write_store(self, records):
        write(STORE, json.dumps(records))

    def script(self):
        return read(SCRIPT) if os.path.exists(SCRIPT) else None

    def assertReply(self, reply, status, text):
        self.assertEqual(reply, {'status': status, 'msg': text})

    def assertNothingWritten(self, store_before):
        self.assertEqual(read(STORE), store_before)
        self.assertEqual(self.write_file.calls, [])
        self.assertEqual(public.read_log(), [])


MOUNTS = 200


def create_part(p, base):
    """What process p of create_concurrently does: its share of the mounts
    mount-NNN at base/NNN, made from THREADS threads sharing one instance."""
    import velmora_main
    plugin = velmora_main.velmora_main()

    def create(n):
        fields = dict(FIELDS, mount_name='mount-%03d' % n, mount_path=os.path.join(base, '%03d' % n))
        reply = plugin.create_mount(public.dict_obj(**fields))
        if reply != {'status': True, 'msg': 'Created successfully!'}:
            return repr(reply)

    return in_threads(create, list(range(p, MOUNTS, PROCESSES)))


def create_concurrently(base):
    """8 threads in each of 4 processes create 200 distinct mounts at once.
    Returns each process's output and exit status."""
    return in_processes('mount_fixture', 'create_part', base)
