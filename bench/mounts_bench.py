"""Times create_mount and get_mount_find on mount stores of 100, 1,000 and
10,000 mounts, beside the floor: the same json loads, dumps, joins and file
writes that the action needs, done in Python.

    PYTHONPATH=plugin/velmora:host python bench/mounts_bench.py [SIZE ...]

`cmake --build build --target bench` runs it under each interpreter.
"""
from __future__ import print_function

import json
import sys
from collections import OrderedDict

import public
import velmora_main
from store_timing import compare, loads, read, temporary_workdir, write

STORE = 'plugin/velmora/config/mount.json'
SCRIPT = 'plugin/velmora/config/mount_script.sh'
KEYS = ('mount_name', 'server_address', 'nfs_path', 'mount_path', 'rsize', 'wsize', 'hard', 'retrans',
        'noresvport', 'vers', 'proto', 'timeo', 'auto_mount', 'ps', 'addtime')
OPTIONS = 'vers={0},nolock,noacl,proto={1},rsize={2},wsize={3},{4}timeo={5},retrans={6}'
FIELDS = dict(server_address='10.0.0.5', nfs_path='/srv/nfs', rsize='1048576', wsize='1048576', hard='1',
              retrans='2', noresvport='0', vers='4', proto='tcp', timeo='60', auto_mount='1', ps='')


def record(n):
    return OrderedDict(zip(KEYS, ('mount-%05d' % n, '10.0.0.5', '/srv/nfs/%05d' % n, '/mnt/nfs-%05d' % n,
                                   1048576, 1048576, n % 2, 2, 0, 4, 'tcp', 600, 1, 'remark %d' % n,
                                   1700000000 + n)))


def quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def line(m):
    options = OPTIONS.format(m['vers'], m['proto'], m['rsize'], m['wsize'], 'hard,' if m['hard'] == 1 else '',
                             m['timeo'], m['retrans'])
    return 'mount -t nfs -o %s %s %s' % (options, quote('%s:%s' % (m['server_address'], m['nfs_path'])),
                                         quote(m['mount_path']))


def floor_create(new):
    """What a create needs: the store read for the name check, for the mount
    point check and for the change, written, read back for the script, and
    the script written."""
    any(m['mount_name'] == new['mount_name'] for m in loads(read(STORE)))
    any(m['mount_name'] != new['mount_name'] and m['mount_path'] == new['mount_path'] for m in loads(read(STORE)))
    mounts = loads(read(STORE))
    mounts.insert(0, new)
    write(STORE, json.dumps(mounts))
    write(SCRIPT, '\n'.join(line(m) for m in loads(read(STORE))))


def floor_find(name):
    for m in loads(read(STORE)):
        if m['mount_name'] == name:
            return m
    return False


def main(sizes):
    with temporary_workdir():
        plugin = velmora_main.velmora_main()
        new = record(0)
        new.update(mount_name='new', mount_path='mnt/new')
        create = public.dict_obj(mount_name='new', mount_path='mnt/new', **FIELDS)

        def actions(size):
            last = 'mount-%05d' % size  # found at the end of the list
            find = public.dict_obj(mount_name=last)
            return (('create_mount', lambda: plugin.create_mount(create), lambda: floor_create(new)),
                    ('get_mount_find', lambda: plugin.get_mount_find(find), lambda: floor_find(last)))

        compare(sizes, STORE, 'mount', record, actions)


if __name__ == '__main__':
    main([int(a) for a in sys.argv[1:]] or [100, 1000, 10000])
