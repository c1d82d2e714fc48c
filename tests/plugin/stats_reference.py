# -*- coding: utf-8 -*-
"""The statistics actions written plainly in Python with the interpreter's own
`re`, as an oracle for the plug-in's scanners: on the same text, under the same
interpreter, both must give the same maps, in the same order."""
import re
import sys
from collections import OrderedDict

PY2 = sys.version_info[0] == 2
record = OrderedDict if PY2 else dict

NFSSTAT = re.compile(r"(nfs\s+v\d\s+\w+)\s+(\w+):\s+(\d+)")
NUMBER = re.compile(r"(\s[\d\.]+\s)")
NUMBER_TEXT = re.compile(r"[\d.]+\Z")
FIELD = re.compile(r"\S+")
# What parts column names: white space other than a lone blank.
NAME_GAP = re.compile(r"\s\s+|[^\S ]")
ENDS = re.compile(r"\A\s+|\s+\Z")

KEYS = ('ops', 'rpc_bklog', 'read_ops', 'read_kbs', 'read_kbop', 'read_retrans', 'read_avg_rtt_ms',
        'read_avg_exe_ms', 'write_ops', 'write_kbs', 'write_kbop', 'write_retrans', 'write_avg_rtt_ms',
        'write_avg_exe_ms')
TRANSFER = ('ops/s', 'kB/s', 'kB/op', 'retrans', 'avg RTT (ms)', 'avg exe (ms)')
COLUMNS = (('ops', ('ops/s', 'rpc bklog')), ('read', TRANSFER), ('write', TRANSFER))


def nfsstat(text):
    counters = record()
    for label, name, value in NFSSTAT.findall(text):
        group = counters.setdefault(label.replace(' ', '_'), record())
        group['other' if name == 'null' else name] = int(value)
    return counters


def nfsiostat(text):
    mounts = record()
    for piece in text.split(' mounted on '):
        if len(piece) < 100:
            continue
        figures = named_figures(piece)
        if figures is None:
            figures = [number[1:-1] for number in NUMBER.findall(piece)[:14]]
        if not figures or len(figures) < 14:
            continue
        try:
            values = [float(figure) if figure else 0.0 for figure in figures]
        except ValueError:
            continue
        mounts[piece.split(':')[0]] = record(zip(KEYS, values))
    return mounts


def column_names(text):
    return [name for name in NAME_GAP.split(ENDS.sub('', text)) if name]


def named_figures(piece):
    """The figure texts by named columns ('' for a row that is missing); None
    when the piece has no row of reads or writes with named columns; [] when
    it cannot give every figure."""
    lines = piece.split('\n')
    rows = {}
    for i in range(1, len(lines)):
        fields = FIELD.findall(lines[i])
        if not fields:
            continue
        if fields[0] in ('read:', 'write:'):
            kind = fields[0][:-1]
            rest = lines[i][lines[i].index(fields[0]) + len(fields[0]):]
            names = column_names(rest)
        else:
            kind, names = 'ops', column_names(lines[i])
            if names[0] not in ('ops/s', 'op/s'):
                continue
        if names and kind not in rows:
            rows[kind] = (names, lines[i + 1] if i + 1 < len(lines) else None)
    if 'read' not in rows and 'write' not in rows:
        return None
    figures = []
    for kind, columns in COLUMNS:
        if kind not in rows:
            figures += [''] * len(columns)
            continue
        names, line = rows[kind]
        values = row_values(line)
        if values is None or len(values) != len(names):
            return []
        for n, column in enumerate(columns):
            at = [i for i, name in enumerate(names)
                  if name == column or (kind == 'ops' and n == 0 and name == 'op/s')]
            if not at or not NUMBER_TEXT.match(values[at[0]]):
                return []
            figures.append(values[at[0]])
    return figures


def row_values(line):
    """The values of a line under a header: its fields, one in brackets being
    a remark on the value before it."""
    if line is None:
        return None
    values = []
    for field in FIELD.findall(line):
        if field.startswith('('):
            if not values:
                return None
        else:
            values.append(field)
    return values


def plain(value):
    """A map as nested lists of pairs, so that comparing also compares order."""
    if isinstance(value, dict):
        return [(key, plain(item)) for key, item in value.items()]
    return value
