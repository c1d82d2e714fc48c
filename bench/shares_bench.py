"""Times create_share and get_share_list on share stores of 100, 1,000 and
10,000 shares, beside the floor: the same work done in Python with the
interpreter's json module and plain file reads and writes.

    PYTHONPATH=plugin/velmora:host python bench/shares_bench.py [SIZE ...]

`cmake --build build --target bench` runs it under each interpreter.
/etc/exports is redirected into the temporary working directory and exportfs is
not run: neither is part of the floor, and the run needs no root.
"""
from __future__ import print_function

import gc
import io
import json
import os
import shutil
import sys
import tempfile
import time
from collections import OrderedDict

import public
import velmora_main

PY2 = sys.version_info[0] == 2
clock = getattr(time, 'perf_counter', time.time)
STORE = 'plugin/velmora/config/share.json'
EXPORTS = 'exports'
LINE = '{0} {1}({2},{3},{4},no_subtree_check,anonuid={5},anongid={6})'
KEYS = ('share_name', 'path', 'limit_address', 'rw_mode', 'sync_mode', 'user', 'squash', 'ps', 'addtime')


def record(n):
    return OrderedDict(zip(KEYS, ('share-%05d' % n, '/srv/share-%05d' % n, '192.168.1.0/24', 'rw', 'sync',
                                   'root', 'all_squash', 'remark %d' % n, 1700000000 + n)))


def read(path):
    with io.open(path, encoding='utf-8') as f:
        return f.read()


def write(path, text):
    with io.open(path, 'w', encoding='utf-8') as f:
        f.write(text.decode('utf-8') if PY2 and isinstance(text, bytes) else text)


def loads(text):
    # On 2.7 records keep their order only as OrderedDicts, as in the plug-in.
    return json.loads(text, object_pairs_hook=OrderedDict) if PY2 else json.loads(text)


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


def timed(run, prepare):
    """One run after its own untimed prepare(), with the garbage collector off
    while it runs, as timeit does."""
    prepare()
    gc.collect()
    gc.disable()
    try:
        start = clock()
        run()
        return clock() - start
    finally:
        gc.enable()


def best_of_each(runs, prepare, repeat):
    """The best time of each of `runs` over `repeat` rounds, interleaved so that
    the machine's load hits all of them alike."""
    times = [[] for _ in runs]
    for _ in range(repeat):
        for run, kept in zip(runs, times):
            kept.append(timed(run, prepare))
    return [min(kept) for kept in times]


def main(sizes):
    real_write = public.writeFile
    public.writeFile = lambda path, text, *rest: real_write(EXPORTS if path == '/etc/exports' else path, text, *rest)
    public.ExecShell = lambda command: ('', '')
    workdir = tempfile.mkdtemp(prefix='velmora-bench-')
    os.chdir(workdir)
    plugin = velmora_main.velmora_main()
    plugin.get_accept_ports = lambda: '111/32874-65535'
    os.mkdir('share')
    get = public.dict_obj(share_name='new', path=os.path.abspath('share'), limit_address='192.168.1.0/24', rw_mode='rw',
                          sync_mode='sync', user='root', squash='all_squash', ps='')
    new = record(0)
    new['share_name'] = 'new'
    host = public.dict_obj()

    print('CPython %d.%d' % sys.version_info[:2])
    print('%8s  %-15s %10s %10s %7s %12s' % ('shares', 'action', 'plug-in', 'floor', 'ratio', 'per share'))
    try:
        for size in sizes:
            text = json.dumps([record(n) for n in range(1, size + 1)])
            reset = lambda: write(STORE, text)  # noqa: E731
            repeat = max(5, 5000 // size)
            # What is timed is a creation that succeeds, not a refusal.
            reset()
            reply = plugin.create_share(get)
            if not reply['status']:
                raise SystemExit('create_share refused the benchmark share: %s' % reply['msg'])
            for name, plugin_run, floor_run in (
                    ('create_share', lambda: plugin.create_share(get), lambda: floor_create(new)),
                    ('get_share_list', lambda: plugin.get_share_list(host), floor_list)):
                ours, floor = best_of_each((plugin_run, floor_run), reset, repeat)
                print('%8d  %-15s %8.2fms %8.2fms %7.2f %10.2fus' % (
                    size, name, ours * 1e3, floor * 1e3, ours / floor, ours / size * 1e6))
                sys.stdout.flush()
    finally:
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main([int(a) for a in sys.argv[1:]] or [100, 1000, 10000])
