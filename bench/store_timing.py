"""What the store benchmarks share: the store files read and written as the
floor does it, and the interleaved best-of timing."""
import contextlib
import gc
import io
import json
import os
import shutil
import sys
import tempfile
import time
from collections import OrderedDict

PY2 = sys.version_info[0] == 2
clock = getattr(time, 'perf_counter', time.time)


def read(path):
    with io.open(path, encoding='utf-8') as f:
        return f.read()


def write(path, text):
    with io.open(path, 'w', encoding='utf-8') as f:
        f.write(text.decode('utf-8') if PY2 and isinstance(text, bytes) else text)


def loads(text):
    # On 2.7 records keep their order only as OrderedDicts, as in the plug-in.
    return json.loads(text, object_pairs_hook=OrderedDict) if PY2 else json.loads(text)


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


HEADER = '%8s  %-15s %10s %10s %7s %12s'
ROW = '%8d  %-15s %8.2fms %8.2fms %7.2f %10.2fus'


@contextlib.contextmanager
def temporary_workdir():
    """A fresh empty working directory of the host while the block runs."""
    workdir = tempfile.mkdtemp(prefix='velmora-bench-')
    os.chdir(workdir)
    try:
        yield workdir
    finally:
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


def compare(sizes, store, kind, record, actions):
    """For each size, the store at `store` holding records 1 to size, put back
    before every run; each (name, plug-in run, floor run) of actions(size) is
    timed beside its floor, and a row printed."""
    print('CPython %d.%d' % sys.version_info[:2])
    print(HEADER % (kind + 's', 'action', 'plug-in', 'floor', 'ratio', 'per ' + kind))
    for size in sizes:
        text = json.dumps([record(n) for n in range(1, size + 1)])
        reset = lambda: write(store, text)  # noqa: E731
        repeat = max(5, 5000 // size)
        for name, plugin_run, floor_run in actions(size):
            # What is timed is an action that succeeds, not a refusal.
            reset()
            reply = plugin_run()
            if isinstance(reply, dict) and reply.get('status') is False:
                raise SystemExit('%s refused the benchmark %s: %s' % (name, kind, reply['msg']))
            ours, floor = best_of_each((plugin_run, floor_run), reset, repeat)
            print(ROW % (size, name, ours * 1e3, floor * 1e3, ours / floor, ours / size * 1e6))
            sys.stdout.flush()
