"""Times create_share and get_share_list on share stores of 100, 1,000 and
10,000 shares, beside the floor: the same work done in Python with the
interpreter's json module and plain file reads and writes.

    PYTHONPATH=plugin/velmora:host python bench/shares_bench.py [SIZE ...]

`cmake --build build --target bench` runs it under each interpreter.
/etc/exports is redirected into the temporary working directory and exportfs is
not run: neither is part of the floor, and the run needs no root.
"""
from __future__ import print_function

import json
import os
import sys
from collections import OrderedDict

import public
import velmora_main
from store_timing import compare, loads, read, temporary_workdir, write

STORE = 'plugin/velmora/config/share.json'
EXPORTS = 'exports'
LINE = '{0} {1}({2},{3},{4},no_subtree_check,anonuid={5},anongid={6})'
KEYS = ('share_name', 'path', 'limit_address', 'rw_mode', 'sync_mode', 'user', 'squash', 'ps', 'addtime')


def record(n):
    return OrderedDict(zip(KEYS, ('share-%05d' % n, '/srv/share-%05d' % n, '192.168.1.0/24', 'rw', 'sync',
                                   'root', 'all_squash', 'remark %d' % n, 1700000000 + n)))


def floor_create(new):
    """What a create needs: the store read for the name check, read again for
    the change, written, read back for the table, and the table written."""
    shares = loads(read(STORE))
    any(s['share_name'] == new['share_name'] for s in shares)
    shares = loads(read(STORE))
    shares.insert(0, new)
    write(STORE, json.dumps(shares))
    import pwd
    entry = pwd.getpwnam('root')
    lines = [LINE.format(s['path'], s['limit_address'], s['rw_mode'], s['sync_mode'], s['squash'],
                         entry.pw_uid, entry.pw_gid) for s in loads(read(STORE))]
    write(EXPORTS, '\n'.join(lines))


def floor_list():
    return {'list': loads(read(STORE)), 'ports': '111/32874-65535'}


def main(sizes):
    real_write = public.writeFile
    public.writeFile = lambda path, text, *rest: real_write(EXPORTS if path == '/etc/exports' else path, text, *rest)
    public.ExecShell = lambda command: ('', '')
    with temporary_workdir():
        plugin = velmora_main.velmora_main()
        plugin.get_accept_ports = lambda: '111/32874-65535'
        os.mkdir('share')
        get = public.dict_obj(share_name='new', path=os.path.abspath('share'), limit_address='192.168.1.0/24', rw_mode='rw',
                              sync_mode='sync', user='root', squash='all_squash', ps='')
        new = record(0)
        new['share_name'] = 'new'
        host = public.dict_obj()

        def actions(size):
            return (('create_share', lambda: plugin.create_share(get), lambda: floor_create(new)),
                    ('get_share_list', lambda: plugin.get_share_list(host), floor_list))

        compare(sizes, STORE, 'share', record, actions)


if __name__ == '__main__':
    main([int(a) for a in sys.argv[1:]] or [100, 1000, 10000])
