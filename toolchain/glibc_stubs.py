#!/usr/bin/env python
"""Makes stub glibc libraries that a module links against so that it loads on
an older glibc:

    python glibc_stubs.py --cxx CXX --newest 2.17 --out DIR

For each library it reads this machine's real one (found by the compiler, as
the link would find it) and writes DIR/<soname>: a library with the same
soname whose every symbol sits at its newest version not above --newest,
and which has no symbol that glibc added later. A reference then binds to a
version that the older glibc has, and one to a newer function stays
undefined, where the policy check names it. Beside each stub DIR/<name>.so
is what -l<name> finds: for libc, like the real one, a linker script that
adds libc_nonshared.a, and also the stubs of the libraries whose functions
newer glibcs moved into libc. The stubs are only linked against, never
loaded: every function is a bare `ret`.

Needs binutils' readelf. Runs on CPython 2.7 and 3.x.
"""
from __future__ import print_function

import argparse
import os
import re
import subprocess
import sys
import tempfile

# soname -> the name -l<name> finds.
LIBRARIES = [
    ('libc.so.6', 'c'),
    ('libm.so.6', 'm'),
    ('libpthread.so.0', 'pthread'),
    ('libdl.so.2', 'dl'),
    ('librt.so.1', 'rt'),
    ('libutil.so.1', 'util'),
    ('libresolv.so.2', 'resolv'),
    ('ld-linux-x86-64.so.2', None),
]

# glibc 2.32 to 2.34 moved these into libc, keeping their old versions there
# as compatibility symbols; on an older glibc they live in the library named
# here, and so they go into its stub (what is not named here stays in libc).
MOVED_INTO_LIBC = [
    (re.compile(r'_?_?pthread_|sem_'), 'libpthread.so.0'),
    (re.compile(r'dl(addr1?|close|error|info|mopen|open|sym|vsym)$'), 'libdl.so.2'),
    (re.compile(r'(aio|lio|mq|__mq|shm|timer)_'), 'librt.so.1'),
    (re.compile(r'(forkpty|login|login_tty|logout|logwtmp|openpty)$'), 'libutil.so.1'),
    (re.compile(r'ns_name_'), 'libresolv.so.2'),
]

VERSION = re.compile(r'GLIBC_(\d+(?:\.\d+)*)$')
# readelf --dyn-syms -W:   Num: Value Size Type Bind Vis Ndx Name[@[@]VERSION]
# (a size from 100000 on is written in hex)
SYMBOL = re.compile(r'^\s*\d+:\s+[0-9a-f]+\s+(\d+|0x[0-9a-f]+)\s+(\w+)\s+(\w+)\s+\w+\s+(\S+)\s+'
                    r'([^@\s]+)(@@?)(\S+)')


def version_key(name):
    match = VERSION.match(name)
    return tuple(int(part) for part in match.group(1).split('.')) if match else None


def readelf(*args):
    return subprocess.check_output(('readelf', '-W') + args).decode('utf-8', 'replace')


def read_library(path):
    """{symbol: [(version, type, bind, size, is_default)]} of the defined,
    versioned symbols, and the GLIBC_ versions the library defines."""
    symbols = {}
    for line in readelf('--dyn-syms', path).splitlines():
        match = SYMBOL.match(line)
        if not match:
            continue
        size, kind, bind, section, name, at, version = match.groups()
        if section == 'UND' or name == version:
            continue
        symbols.setdefault(name, []).append((version, kind, bind, int(size, 0), at == '@@'))
    versions = set(re.findall(r'Name: (GLIBC_[0-9.]+)\s*$', readelf('-V', path), re.M))
    return symbols, versions


def moved_home(name, entries, newest):
    """The library that held `name` before glibc moved it into libc, else None."""
    defaults = [version_key(e[0]) for e in entries if e[4]]
    older = [e for e in entries if version_key(e[0]) and version_key(e[0]) <= newest]
    if not (defaults and defaults[0] and defaults[0] > newest and older):
        return None
    for pattern, home in MOVED_INTO_LIBC:
        if pattern.match(name):
            return home
    return None


def pick(symbols, newest):
    """{symbol: (version, type, bind, size)}: each at its newest version not
    above `newest`; symbols that have none are left out."""
    chosen = {}
    for name, entries in symbols.items():
        usable = [e for e in entries if version_key(e[0]) and version_key(e[0]) <= newest]
        if usable:
            best = max(usable, key=lambda e: version_key(e[0]))
            chosen[name] = best[:4]
    return chosen


def assembly(chosen):
    lines = []
    for name in sorted(chosen):
        version, kind, bind, size = chosen[name]
        binding = '.weak' if bind == 'WEAK' else '.globl'
        if kind == 'OBJECT':
            lines += ['.data', binding + ' ' + name, '.type %s,@object' % name,
                      '.size %s,%d' % (name, max(size, 1)), name + ':', '.zero %d' % max(size, 1)]
        elif kind == 'TLS':
            lines += ['.section .tbss,"awT",@nobits', binding + ' ' + name,
                      '.type %s,@tls_object' % name, '.size %s,%d' % (name, max(size, 1)),
                      name + ':', '.zero %d' % max(size, 1)]
        else:
            lines += ['.text', binding + ' ' + name, '.type %s,@function' % name, name + ':', 'ret']
    return '\n'.join(lines) + '\n'


def version_script(chosen, versions):
    by_version = {}
    for name, entry in chosen.items():
        by_version.setdefault(entry[0], []).append(name)
    nodes, parent = [], None
    for version in sorted(versions, key=version_key):
        body = ''.join('  %s;\n' % name for name in sorted(by_version.get(version, [])))
        if parent is None:
            nodes.append('%s {\nglobal:\n%slocal: *;\n};\n' % (version, body))
        else:
            nodes.append('%s {\n%s} %s;\n' % (version, body, parent))
        parent = version
    return ''.join(nodes)


def build_stub(cxx, soname, chosen, versions, out):
    work = tempfile.mkdtemp(prefix='stub-', dir=out)
    source = os.path.join(work, 'stub.s')
    script = os.path.join(work, 'stub.map')
    with open(source, 'w') as f:
        f.write(assembly(chosen))
    with open(script, 'w') as f:
        f.write(version_script(chosen, versions))
    target = os.path.join(out, soname)
    subprocess.check_call([cxx, '-shared', '-nostdlib', '-Wl,-soname,' + soname,
                           '-Wl,--version-script,' + script, '-o', target + '.tmp', source])
    os.rename(target + '.tmp', target)
    for path in (source, script):
        os.remove(path)
    os.rmdir(work)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cxx', required=True, help='the C++ compiler that links the modules')
    parser.add_argument('--newest', required=True, help='the newest glibc version to bind to, e.g. 2.17')
    parser.add_argument('--out', required=True, help='folder for the stubs')
    args = parser.parse_args(argv[1:])
    newest = version_key('GLIBC_' + args.newest)
    if not os.path.isdir(args.out):
        os.makedirs(args.out)

    def real(name):
        found = subprocess.check_output([args.cxx, '-print-file-name=' + name]).decode().strip()
        if not os.path.isabs(found):
            sys.exit('glibc_stubs: the compiler finds no %s' % name)
        return os.path.realpath(found)

    tables = dict((soname, read_library(real(soname))) for soname, _ in LIBRARIES)
    # Since 2.34 libpthread, libdl and the rest are empty shells: what they held
    # is read from libc's compatibility symbols.
    libc_symbols = tables['libc.so.6'][0]
    for name in list(libc_symbols):
        home = moved_home(name, libc_symbols[name], newest)
        if home:
            tables[home][0][name] = libc_symbols.pop(name)
            tables[home][1].update(e[0] for e in tables[home][0][name])

    for soname, link_name in LIBRARIES:
        symbols, versions = tables[soname]
        versions = set(v for v in versions if version_key(v) and version_key(v) <= newest)
        build_stub(args.cxx, soname, pick(symbols, newest), versions, args.out)
        if link_name is None:
            continue
        stub = os.path.join(args.out, soname)
        if soname == 'libc.so.6':
            # As the real libc.so does, what only the static part has (atexit,
            # pthread_atfork, ...) comes from libc_nonshared.a. And as on a
            # newer glibc -lc alone gives what libc took in: here from the
            # libraries that held it, each needed only where it is used.
            homes = [os.path.join(args.out, s) for s, _ in LIBRARIES if s != soname]
            text = 'GROUP ( %s %s AS_NEEDED ( %s ) )\n' % (
                stub, real('libc_nonshared.a'), ' '.join(homes))
        else:
            text = 'INPUT ( %s )\n' % stub
        with open(os.path.join(args.out, 'lib%s.so' % link_name), 'w') as f:
            f.write('/* Made by glibc_stubs.py: links against the stub %s. */\n%s' % (soname, text))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
