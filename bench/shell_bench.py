"""The median cost of exec_shell against Python's subprocess and against a bare
posix_spawn + waitpid in C++ (the floor), for the same commands in one run.

    PYTHONPATH=plugin/velmora:host python bench/shell_bench.py --floor build/velmora_spawn_bench
"""
from __future__ import print_function

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

clock = getattr(time, 'perf_counter', time.time)
COMMANDS = ['true', 'df -B 1 -PT']


def floor_medians(binary):
    """{(benchmark, command): median in microseconds} from the C++ benchmark."""
    out = subprocess.check_output([binary, '--benchmark_format=json'])
    medians = {}
    for entry in json.loads(out.decode('utf-8'))['benchmarks']:
        medians[(entry['name'].split('/')[0], entry['label'])] = entry['median_us']
    return medians


def popen_to_files(command):
    with tempfile.TemporaryFile(dir='/dev/shm') as out, tempfile.TemporaryFile(dir='/dev/shm') as err:
        subprocess.Popen(command, shell=True, stdout=out, stderr=err).wait()


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--floor', required=True, help='the velmora_spawn_bench binary')
    parser.add_argument('--runs', type=int, default=300)
    options = parser.parse_args()

    floors = floor_medians(options.floor)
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
            floor = floors[('floor_posix_spawn', command)]
            took = dict((name, []) for name, _ in ways)
            for _ in range(options.runs):
                for name, run in ways:  # interleaved, so that drift hits all alike
                    begin = clock()
                    run(command)
                    took[name].append((clock() - begin) * 1e6)
            rows = [('posix_spawn+waitpid (C++)', floor), ('runner core (C++)', floors[('runner_core', command)])]
            rows += [(name, median(took[name])) for name, _ in ways]
            for name, value in rows:
                print('%-12s %-26s %10.0f %8.2f' % (command, name, value, value / floor))
    finally:
        os.chdir('/')
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
