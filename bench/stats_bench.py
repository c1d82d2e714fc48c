"""The statistics scanners against the interpreter's `re` doing the same work
on the same text, in one run, and get_nfsiostat end to end against the floor.

    PYTHONPATH=plugin/velmora:host python bench/stats_bench.py --scanners build/libvelmora_bench_scanners.so

Texts: `nfsiostat -adp` reports of 10, 1,000 and 10,000 mounts (the pieces of
bench/data/nfsiostat-adp.txt, as nfs-utils 2.6.2 prints them, under mount
points of their own), and the `nfsstat -l` of a busy server repeated to 1 MB.
- scanner: the core's scan alone (C++, timed inside through ctypes) against
  re.findall with the same expressions (for the report, after the same
  split at " mounted on " and the same 100-character rule); best of each.
- parse: the action with the host's ExecShell answering the text at once,
  against those re matches turned into the same maps with int() and float().
- end to end: get_nfsiostat with a stand-in that prints the 1,000-mount report,
  against the host's ExecShell of that stand-in alone (the floor); medians of
  interleaved runs.
"""
from __future__ import print_function

import argparse
import ctypes
import gc
import os
import re
import shutil
import sys
import tempfile
import time
from collections import OrderedDict

import public
import velmora_main

clock = getattr(time, 'perf_counter', time.time)
HERE = os.path.dirname(os.path.abspath(__file__))
PY2 = sys.version_info[0] == 2
record = OrderedDict if PY2 else dict

NFSSTAT = re.compile(r"(nfs\s+v\d\s+\w+)\s+(\w+):\s+(\d+)")
NUMBER = re.compile(r"(\s[\d\.]+\s)")
KEYS = ('ops', 'rpc_bklog', 'read_ops', 'read_kbs', 'read_kbop', 'read_retrans', 'read_avg_rtt_ms',
        'read_avg_exe_ms', 'write_ops', 'write_kbs', 'write_kbop', 'write_retrans', 'write_avg_rtt_ms',
        'write_avg_exe_ms')


def data(name):
    with open(os.path.join(HERE, 'data', name)) as f:
        return f.read()


def report(mounts):
    """A report of `mounts` mounts: the pieces of the sample in turn, each
    under a mount point of its own, with figures of its own (those that are
    not 0, as on an idle mount, scaled by the mount's number)."""
    parts = re.split(r'\n(\S+) mounted on \S+:\n', data('nfsiostat-adp.txt'))
    exports, bodies = parts[1::2], parts[2::2]
    out = []
    for n in range(mounts):
        scale = lambda m: '%.3f' % (float(m.group(0)) * (1 + n / 997.0)) if float(m.group(0)) else m.group(0)
        body = re.sub(r'\d+\.\d{3}', scale, bodies[n % len(bodies)])
        out.append('\n%s mounted on /mnt/nfs/%05d:\n%s' % (exports[n % len(bodies)], n, body))
    return ''.join(out)


def nfsstat_text(size):
    text = data('nfsstat-l.txt')
    return text * (size // len(text) + 1)


# --- The same work done with the interpreter's re.

def re_nfsstat_matches(text):
    return NFSSTAT.findall(text)


def re_nfsiostat_matches(text):
    return [(piece.split(':')[0], NUMBER.findall(piece)) for piece in text.split(' mounted on ')
            if len(piece) >= 100]


def re_nfsstat(text):
    counters = record()
    for label, name, value in NFSSTAT.findall(text):
        key = label.replace(' ', '_')
        if key not in counters:
            counters[key] = record()
        counters[key]['other' if name == 'null' else name] = int(value)
    return counters


def re_nfsiostat(text):
    mounts = record()
    for mount, numbers in re_nfsiostat_matches(text):
        if len(numbers) >= 14:
            mounts[mount] = record(zip(KEYS, [float(n.strip()) for n in numbers[:14]]))
    return mounts


# --- Timing.

def best(run, repeat):
    """The best of `repeat` runs, each with the garbage collector off, as
    timeit does."""
    times = []
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            begin = clock()
            run()
            times.append(clock() - begin)
        finally:
            gc.enable()
    return min(times) * 1e6


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def answering(text):
    public.ExecShell = lambda command: (text, '')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--scanners', required=True, help='the velmora_bench_scanners library')
    parser.add_argument('--runs', type=int, default=100, help='end-to-end runs')
    options = parser.parse_args()

    lib = ctypes.CDLL(options.scanners)
    for fn in (lib.velmora_bench_nfsstat_us, lib.velmora_bench_nfsiostat_us):
        fn.restype = ctypes.c_double
        fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int, ctypes.POINTER(ctypes.c_size_t)]

    real_exec_shell = public.ExecShell
    workdir = tempfile.mkdtemp(prefix='velmora-bench-')
    os.chdir(workdir)
    try:
        plugin = velmora_main.velmora_main()
        texts = [('nfsiostat -adp, %d mounts' % n, report(n), 'nfsiostat') for n in (10, 1000, 10000)]
        texts.append(('nfsstat -l, 1 MB', nfsstat_text(1000000), 'nfsstat'))

        print('CPython %d.%d.%d; best of runs, microseconds' % sys.version_info[:3])
        print('%-27s %9s | %9s %9s %6s | %9s %9s %6s' % (
            'text', 'chars', 'scanner', 're', 'x', 'parse', 're+maps', 'x'))
        for name, text, tool in texts:
            data_bytes = text.encode('ascii')
            found = ctypes.c_size_t()
            repeat = max(5, 2000000 // len(text))
            scan_fn = lib.velmora_bench_nfsstat_us if tool == 'nfsstat' else lib.velmora_bench_nfsiostat_us
            scanner = scan_fn(data_bytes, len(data_bytes), repeat, ctypes.byref(found))
            matches = re_nfsstat_matches if tool == 'nfsstat' else re_nfsiostat_matches
            by_re = best(lambda: matches(text), repeat)
            answering(text)
            action = plugin.get_nfsstat if tool == 'nfsstat' else plugin.get_nfsiostat
            reference = re_nfsstat if tool == 'nfsstat' else re_nfsiostat
            if tool == 'nfsstat':
                assert action() == reference(text), name
            parse = best(action, repeat)
            by_re_maps = best(lambda: reference(text), repeat)
            print('%-27s %9d | %9.0f %9.0f %6.1f | %9.0f %9.0f %6.1f' % (
                name, len(text), scanner, by_re, by_re / scanner, parse, by_re_maps, by_re_maps / parse))

        # End to end: the stand-in prints the 1,000-mount report.
        path = os.path.join(workdir, 'report')
        with open(path, 'w') as f:
            f.write(report(1000))
        standin = os.path.join(workdir, 'nfsiostat')
        with open(standin, 'w') as f:
            f.write('#!/bin/sh\nexec cat %s\n' % path)
        os.chmod(standin, 0o755)
        calls = []

        def routed(command):
            calls.append(command)
            return real_exec_shell(standin)
        public.ExecShell = routed
        floors, ends = [], []
        for _ in range(options.runs):
            # Each answer is let go only after its time is taken: freeing it
            # is the caller's work, not the call's.
            begin = clock()
            answer = real_exec_shell(standin)
            floors.append(clock() - begin)
            del answer
            begin = clock()
            answer = plugin.get_nfsiostat()
            ends.append(clock() - begin)
            del answer
        floor, end = median(floors) * 1e6, median(ends) * 1e6
        print('%-27s %9s | median %9.0f  floor (ExecShell of the stand-in) %9.0f  x %.2f  (%s)' % (
            'get_nfsiostat, 1000 mounts', '', end, floor, end / floor, calls[0]))
    finally:
        public.ExecShell = real_exec_shell
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
