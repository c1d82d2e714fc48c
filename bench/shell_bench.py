"""The median cost of exec_shell against Python's subprocess and against a bare
posix_spawn + waitpid in C++ (the floor), for the same commands, interleaved
in one process so that the machine's load hits all of them alike.

    PYTHONPATH=plugin/velmora:host python bench/shell_bench.py \
        --floor build/libvelmora_bench_floor.so --core build/velmora_spawn_bench
"""
from __future__ import print_function

import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

clock = getattr(time, 'perf_counter', time.time)
COMMANDS = ['true', 'df -B 1 -PT']


def core_medians(binary):
    """{command: (median, floor median)} in microseconds from the C++ benchmark,
    which runs its floor beside the core."""
    out = subprocess.check_output([binary, '--benchmark_format=json'])
    medians = {}
    for entry in json.loads(out.decode('utf-8'))['benchmarks']:
        medians[entry['label']] = (entry['median_us'], entry['floor_us'])
    return medians


def popen_to_files(command):
    with tempfile.TemporaryFile(dir='/dev/shm') as out, tempfile.TemporaryFile(dir='/dev/shm') as err:
        subprocess.Popen(command, shell=True, stdout=out, stderr=err).wait()


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--floor', required=True, help='the velmora_bench_floor library')
    parser.add_argument('--core', required=True, help='the velmora_spawn_bench binary')
    parser.add_argument('--runs', type=int, default=300)
    options = parser.parse_args()

    floor_us = ctypes.CDLL(options.floor).velmora_bench_floor_us
    floor_us.restype = ctypes.c_double
    floor_us.argtypes = [ctypes.c_char_p]
    cores = core_medians(options.core)
    workdir = tempfile.mkdtemp(prefix='velmora-bench-')
    os.chdir(workdir)
    try:
        import velmora_main
        plugin = velmora_main.velmora_main()
        ways = [
            ('exec_shell', lambda c: plugin.exec_shell(c)),
            ('exec_shell timeout=10', lambda c: plugin.exec_shell(c, timeout=10)),
            ('Popen(shell=True).wait()', popen_to_files),
        ]
        print('CPython %d.%d.%d, %d runs each, medians in microseconds' % (sys.version_info[:3] + (options.runs,)))
        print('%-12s %-26s %10s %8s' % ('command', 'runner', 'median', 'x floor'))
        for command in COMMANDS:
            floors = []
            took = dict((name, []) for name, _ in ways)
            for _ in range(options.runs):
                floors.append(floor_us(command.encode('ascii')))  # timed inside C++
                for name, run in ways:
                    begin = clock()
                    run(command)
                    took[name].append((clock() - begin) * 1e6)
            floor = median(floors)
            print('%-12s %-26s %10.0f %8.2f' % (command, 'posix_spawn+waitpid (C++)', floor, 1.0))
            for name, _ in ways:
                value = median(took[name])
                print('%-12s %-26s %10.0f %8.2f' % (command, name, value, value / floor))
            # Measured apart, by Google Benchmark: its ratio is to its own floor.
            core, core_floor = cores[command]
            print('%-12s %-26s %10.0f %8.2f' % (command, 'runner core (C++, apart)', core, core / core_floor))
    finally:
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
