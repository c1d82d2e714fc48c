#!/usr/bin/env python
"""Checks built modules against the manylinux2014 policy for x86_64, and
sources for what would tie a 2.7 module to one width of unicode:

    check_policy.py [--python X.Y] MODULE...
    check_policy.py --sources FOLDER

A module passes when every symbol version it needs is at most GLIBC_2.17,
CXXABI_1.3.7, GLIBCXX_3.4.19 or GCC_4.8.0; when it needs no library outside
the policy's list; when every undefined symbol without a version is the
interpreter's own (Py*, _Py*) or weak; and, built for 2.x, when it names no
PyUnicodeUCS2_* or PyUnicodeUCS4_* function. Sources pass when none uses
Py_UNICODE or a macro that reads it. Each offence is printed on a line of
its own, naming the symbol, library or line; the exit status is 1 when there
is any. Reads the modules with binutils' objdump and readelf. Runs on
CPython 2.7 and 3.x.
"""
from __future__ import print_function

import argparse
import os
import re
import subprocess
import sys

POLICY = 'manylinux2014'

# The libraries every Linux x86_64 system of the policy has.
ALLOWED_LIBRARIES = [
    'libc.so.6', 'libm.so.6', 'libpthread.so.0', 'libdl.so.2', 'librt.so.1', 'libutil.so.1',
    'libnsl.so.1', 'libresolv.so.2', 'libgcc_s.so.1', 'libstdc++.so.6', 'ld-linux-x86-64.so.2',
]

# The newest version of each family: glibc 2.17 and GCC 4.8's runtime.
NEWEST = {'GLIBC': (2, 17), 'CXXABI': (1, 3, 7), 'GLIBCXX': (3, 4, 19), 'GCC': (4, 8, 0)}
# Versions that are no number but belong to the policy all the same.
OTHER_ALLOWED_VERSIONS = ['CXXABI_TM_1']

VERSION = re.compile(r'^(GLIBC|CXXABI|GLIBCXX|GCC)_(\d+(?:\.\d+)*)$')
INTERPRETER_SYMBOL = re.compile(r'^_?Py')
ONE_WIDTH_SYMBOL = re.compile(r'^_?PyUnicodeUCS[24]_')
# What is not a version in objdump's version column.
NO_VERSION = ('', 'Base', '*local*', '*global*')

# Py_UNICODE is 2 bytes in a narrow 2.7 and 4 in a wide one: code that reads
# it works in one of them only.
ONE_WIDTH_SOURCE = re.compile(
    r'\b(Py_UNICODE|Py_UNICODE_SIZE|PyUnicode_AS_UNICODE|PyUnicode_AS_DATA|'
    r'PyUnicode_GET_SIZE|PyUnicode_GET_DATA_SIZE)\b')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp')


def run(*command):
    try:
        return subprocess.check_output(command).decode('utf-8', 'replace')
    except OSError as error:
        sys.exit('check_policy: cannot run %s (binutils): %s' % (command[0], error))


class Symbol(object):
    def __init__(self, name, version, undefined, weak):
        self.name, self.version, self.undefined, self.weak = name, version, undefined, weak


def dynamic_symbols(path):
    """The dynamic symbols as objdump -T lists them."""
    symbols = []
    # ADDRESS FLAGS(7) SECTION<TAB>SIZE [VERSION] NAME
    line_form = re.compile(r'^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+\s+(.*)$')
    for line in run('objdump', '-T', path).splitlines():
        match = line_form.match(line)
        if not match:
            continue
        flags, section, rest = match.groups()
        fields = rest.split()
        name = fields[-1]
        version = fields[0].strip('()') if len(fields) > 1 else ''
        symbols.append(Symbol(name, version, section == '*UND*', flags[1] == 'w'))
    return symbols


def needed_libraries(path):
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', run('readelf', '-d', '-W', path))


def needed_versions(path):
    """(version, library) for each version the module needs."""
    needs, library = [], None
    text = run('readelf', '-V', '-W', path)
    section = text[text.find('Version needs section'):] if 'Version needs section' in text else ''
    for line in section.splitlines():
        match = re.search(r'File: (\S+)', line)
        if match:
            library = match.group(1)
        match = re.search(r'Name: (\S+)', line)
        if match:
            needs.append((match.group(1), library))
    return needs


def version_problem(version):
    """Why `version` is outside the policy, or None."""
    if version in OTHER_ALLOWED_VERSIONS:
        return None
    match = VERSION.match(version)
    if not match:
        return 'a version the policy does not have'
    family, number = match.group(1), tuple(int(n) for n in match.group(2).split('.'))
    newest = NEWEST[family]
    if number > newest:
        return 'newer than %s_%s' % (family, '.'.join(str(n) for n in newest))
    return None


def module_offences(path, python):
    offences = []
    for library in needed_libraries(path):
        if library not in ALLOWED_LIBRARIES:
            offences.append('needs %s, a library the policy does not allow' % library)
    symbols = dynamic_symbols(path)
    named_versions = set()
    # Only what the module needs counts: what it defines may have versions of its own.
    for symbol in symbols:
        versioned = symbol.version not in NO_VERSION
        problem = version_problem(symbol.version) if symbol.undefined and versioned else None
        if problem:
            named_versions.add(symbol.version)
            offences.append('%s@%s is %s' % (symbol.name, symbol.version, problem))
        if (symbol.undefined and not versioned and not symbol.weak
                and not INTERPRETER_SYMBOL.match(symbol.name)):
            offences.append('%s is undefined and has no version: an older system may lack it'
                            % symbol.name)
        if python.startswith('2') and ONE_WIDTH_SYMBOL.match(symbol.name):
            offences.append('%s exists only in a 2.7 of one unicode width (narrow or wide)'
                            % symbol.name)
    for version, library in needed_versions(path):
        problem = version_problem(version)
        if problem and version not in named_versions:
            offences.append('%s of %s is %s' % (version, library, problem))
    return offences


def source_offences(folder):
    offences = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'build')))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(top, name)
            with open(path, 'rb') as f:
                lines = f.read().decode('utf-8', 'replace').splitlines()
            for number, line in enumerate(lines, 1):
                for found in ONE_WIDTH_SOURCE.findall(line):
                    offences.append('%s:%d: %s works in a 2.7 of one unicode width only'
                                    % (path, number, found))
    return offences


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--python', default='3', help='the CPython version the modules are for')
    parser.add_argument('--sources', help='check the sources under this folder instead')
    parser.add_argument('modules', nargs='*')
    args = parser.parse_args(argv[1:])
    if args.sources:
        offences = source_offences(args.sources)
        for offence in offences:
            print(offence)
        print('%d places tied to one unicode width of 2.7' % len(offences))
        return 1 if offences else 0
    if not args.modules:
        parser.error('name a module or --sources')
    status = 0
    for path in args.modules:
        offences = module_offences(path, args.python)
        for offence in offences:
            print('%s: %s' % (path, offence))
        if offences:
            print('%s: %d outside the %s policy' % (path, len(offences), POLICY))
            status = 1
        else:
            print('%s: within the %s policy' % (path, POLICY))
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv))
