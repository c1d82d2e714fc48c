"""What the store benchmarks share: the store files read and written as the
floor does it, and the interleaved best-of timing."""
import gc
import io
import json
import sys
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


def report(size, name, ours, floor):
    print(ROW % (size, name, ours * 1e3, floor * 1e3, ours / floor, ours / size * 1e6))
    sys.stdout.flush()
