"""Times get_disk_mounts on df listings of 10, 1,000 and 100,000 lines, from a
df stand-in that prints a fixed file, beside the floor: exec_shell of the same
stand-in alone, in the same run. Then the parse alone (exec_shell answering
from memory) against the same parse written with Python's str methods, and
the core's parse without the interpreter.

    PYTHONPATH=plugin/velmora:host python bench/disk_mounts_bench.py --core build/velmora_df_parse_bench

`cmake --build build --target bench` runs it under each interpreter.
"""
from __future__ import print_function

import argparse
import gc
import json
import os
import subprocess
import sys
from collections import OrderedDict

from store_timing import clock, temporary_workdir

import velmora_main

PY2 = sys.version_info[0] == 2
SIZES = (10, 1000, 100000)
KEYS = ('filesystem', 'type', 'size', 'used_size', 'available_size', 'used_pre', 'mount_path')
HEADING = 'Filesystem              Type         1-blocks        Used   Available Capacity Mounted on\n'
LINE = '127.0.0.1:/srv/export-%06d nfs4 1099511627776 %d 1099511623680 1%% /mnt/nfs-%06d\n'


def listing(lines):
    """df's heading, then NFS mounts: the same text as the core benchmark's."""
    return HEADING + ''.join(LINE % (n, 4096 * n, n) for n in range(1, lines))


def python_parse(out):
    """The listing parsed with the interpreter's str methods, records as the
    plug-in makes them (OrderedDicts on 2.7, for their key order)."""
    record = OrderedDict if PY2 else dict
    mounts = []
    for line in out.split('\n'):
        if '/' not in line:
            continue
        fields = line.split()
        if len(fields) != 7:
            continue
        mounts.append(record(zip(KEYS, fields)))
    return mounts


def kept(run):
    """run, timed to its return: what it returns is dropped after the clock
    stops, as a caller keeps the listing (get_mount stores it)."""
    def timed():
        gc.collect()
        gc.disable()
        try:
            start = clock()
            answer = run()
            took = clock() - start
        finally:
            gc.enable()
        del answer
        return took
    return timed


def best_of_each(runs, repeat):
    """The best time of each run over `repeat` interleaved rounds."""
    times = [[] for _ in runs]
    for _ in range(repeat):
        for run, taken in zip(runs, times):
            taken.append(kept(run)())
    return [min(taken) for taken in times]


def core_microseconds(binary):
    """{lines: microseconds per listing} of the core's parse, from its benchmark."""
    out = subprocess.check_output([binary, '--benchmark_format=json'])
    return dict((int(entry['name'].split('/')[1]), entry['listing_us'])
                for entry in json.loads(out.decode('utf-8'))['benchmarks'])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--core', help='the velmora_df_parse_bench binary')
    options = parser.parse_args()
    core = core_microseconds(options.core) if options.core else {}

    with temporary_workdir() as workdir:
        os.mkdir('bin')
        os.environ['PATH'] = os.path.join(workdir, 'bin') + os.pathsep + os.environ.get('PATH', '')
        plugin = velmora_main.velmora_main()
        print('CPython %d.%d, best of interleaved runs, milliseconds' % sys.version_info[:2])
        print('%8s  %12s %12s %7s   %12s %12s %7s %12s' % (
            'lines', 'get_disk_m.', 'exec_shell', 'ratio', 'parse', 'Python str', 'faster', 'core (C++)'))
        for lines in SIZES:
            text = listing(lines)
            with open('listing', 'w') as f:
                f.write(text)
            with open('bin/df', 'w') as f:
                f.write('#!/bin/sh\nexec cat %s/listing\n' % workdir)
            os.chmod('bin/df', 0o755)
            repeat = max(5, 20000 // lines)

            assert len(plugin.get_disk_mounts()) == lines - 1
            ours, floor = best_of_each((plugin.get_disk_mounts,
                                        lambda: plugin.exec_shell('df -B 1 -PT', timeout=3)), repeat)

            # The parse alone: the same method, its listing command answered from memory.
            parsing = velmora_main.velmora_main()
            parsing.exec_shell = lambda cmdstring, timeout=None: (text, '')
            assert parsing.get_disk_mounts() == python_parse(text)
            parse, python = best_of_each((parsing.get_disk_mounts, lambda: python_parse(text)), repeat)
            print('%8d  %12.3f %12.3f %7.2f   %12.3f %12.3f %7.1f %12s' % (
                lines, ours * 1e3, floor * 1e3, ours / floor, parse * 1e3, python * 1e3, python / parse,
                '%.3f' % (core[lines] / 1e3) if lines in core else '-'))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
