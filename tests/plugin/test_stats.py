# -*- coding: utf-8 -*-
"""get_nfsstat and get_nfsiostat on texts that the host's ExecShell answers:
edge cases by hand, the layouts of two nfs-utils, and the interpreter's own
`re` as an oracle on random, mutated and exhaustive texts."""
import contextlib
import io
import os
import random
import sys
import unittest

import stats_reference as reference
from helpers import PY2, PluginTestCase
from stats_reference import KEYS, plain

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')
NFSSTAT = '/sbin/nfsstat -l' if os.path.exists('/sbin/nfsstat') else 'nfsstat -l'
NFSIOSTAT = '/sbin/nfsiostat -adp' if os.path.exists('/sbin/nfsiostat') else 'nfsiostat -adp'
text_type = type(u'')
chr_ = unichr if PY2 else chr  # noqa: F821 (2.7 only)


def fixture(name):
    with io.open(os.path.join(FIXTURES, name), encoding='utf-8') as f:
        text = f.read()
    return text.encode('utf-8') if PY2 else text


def native(text):
    """A unicode literal as the host's ExecShell gives it: a 2.7 str holds its
    UTF-8 bytes."""
    return text.encode('utf-8') if PY2 else text


@contextlib.contextmanager
def case(test, **params):
    """One case of a table: a subTest on 3.x; on 2.7, which has none, the
    case is named in the failure."""
    if hasattr(test, 'subTest'):
        with test.subTest(**params):
            yield
        return
    try:
        yield
    except AssertionError as error:
        raise AssertionError('%r: %s' % (params, error))


class Untouchable(object):
    """A request object that fails the test when anything of it is read."""

    def __getattribute__(self, name):
        raise AssertionError('the request was read: %s' % name)


class StatsTestCase(PluginTestCase):
    def answer(self, text):
        """ExecShell answers `text` on its standard output."""
        self.shell = self.host('ExecShell', [(text, 'ignored error output')])

    def nfsstat(self, text):
        self.answer(text)
        return plain(self.plugin().get_nfsstat())

    def nfsiostat(self, text):
        self.answer(text)
        return plain(self.plugin().get_nfsiostat())


class NfsstatTest(StatsTestCase):
    def test_runs_the_tool_once_and_passes_the_request_by(self):
        self.answer('nfs v3 server total: 1\n')
        plugin = self.plugin()
        for call in (lambda: plugin.get_nfsstat(), lambda: plugin.get_nfsstat(Untouchable()),
                     lambda: plugin.get_nfsstat(get=Untouchable())):
            self.assertEqual([('nfs_v3_server', [('total', 1)])], plain(call()))
        self.assertEqual([(NFSSTAT,)] * 3, self.shell.calls)
        with self.assertRaises(TypeError):
            plugin.get_nfsstat(None, None)

    def test_counters_as_the_expression_finds_them(self):
        cases = [
            ('', []),
            ('Error: No Client Stats (/proc/net/rpc/nfs: No such file or directory).\n', []),
            ('nfs v3 server        total:      421 \nnfs v3 server         null:       36 \n',
             [('nfs_v3_server', [('total', 421), ('other', 36)])]),
            # "null" is "other", at the place where either first occurs, with the last value.
            ('nfs v3 server null: 1\nnfs v3 server getattr: 2\nnfs v3 server other: 3\n',
             [('nfs_v3_server', [('other', 3), ('getattr', 2)])]),
            ('nfs v4 client total: 1\nnfs v4 client read: 2\nnfs v4 client total: 3\n',
             [('nfs_v4_client', [('total', 3), ('read', 2)])]),
            ('nfs v3 client read: 1\nnfs v4 client read: 2\nnfs v3 client write: 3\n',
             [('nfs_v3_client', [('read', 1), ('write', 3)]), ('nfs_v4_client', [('read', 2)])]),
            # Only blanks become "_": two of them two, a tab stays.
            ('nfs  v3 server total: 1\nnfs\tv3\tserver total: 2\n',
             [('nfs__v3_server', [('total', 1)]), ('nfs\tv3\tserver', [('total', 2)])]),
            # Two labels with one key are one group.
            ('nfs v3  x a: 1\nnfs v3 _x b: 2\n', [('nfs_v3__x', [('a', 1), ('b', 2)])]),
            ('nfs v12 server total: 5\nNFS v3 server total: 5\nnfs v3 server total : 5\n', []),
            ('nfs v3 server total: 007 \n', [('nfs_v3_server', [('total', 7)])]),
            # Every match begins with its own label.
            ('nfs v3 server total: 5 null: 3\n', [('nfs_v3_server', [('total', 5)])]),
            ('xnfs v4 client total: 5\n', [('nfs_v4_client', [('total', 5)])]),
            ('nfs v3 server\ntotal:\n5\n', [('nfs_v3_server', [('total', 5)])]),
            ('nfs v4\nclient total: 5\n', [('nfs_v4\nclient', [('total', 5)])]),
            ('nfs v3 server total: %s\n' % ('9' * 40), [('nfs_v3_server', [('total', int('9' * 40))])]),
        ]
        for text, expected in cases:
            with case(self, text=text):
                self.assertEqual(expected, self.nfsstat(text))

    def test_white_space_digits_and_letters_are_the_interpreter_own(self):
        # On 3.x the expression's classes are Unicode; on 2.7 they are ASCII,
        # whether the output is a str of UTF-8 bytes or a unicode.
        text = (u'nfs\u3000v3 server total: 5\n'
                u'nfs v\u0663 server total: \u0661\u0662\n'
                u'nfs v3 serv\u00e9 total: 5\n'
                u'nfs v4 client \u00b2: 7\n')
        if PY2:
            for output in (text.encode('utf-8'), text):
                self.assertEqual([], self.nfsstat(output))
        else:
            self.assertEqual([(u'nfs\u3000v3_server', [('total', 5)]),
                              (u'nfs_v\u0663_server', [('total', 12)]),
                              (u'nfs_v3_serv\u00e9', [('total', 5)]),
                              # "\u00b2" is a digit to str.isdigit() but not a decimal: \w, not \d.
                              (u'nfs_v4_client', [(u'\u00b2', 7)])], self.nfsstat(text))

    def test_keys_are_texts_of_the_output_type_and_values_ints(self):
        outputs = [native(u'nfs v3 server total: 5\n')] + ([u'nfs v3 server total: 5\n'] if PY2 else [])
        for output in outputs:
            self.answer(output)
            counters = self.plugin().get_nfsstat()
            (key, group), = counters.items()
            (name, value), = group.items()
            self.assertIs(type(output), type(key))
            self.assertIs(type(output), type(name))
            self.assertIs(int, type(value))


def piece(mount, body, size=None):
    """One mount of a report, its piece padded with a line of letters to
    `size` characters (the piece runs from the mount point to the next
    " mounted on ")."""
    text = '%s:\n%s\n' % (mount, body)
    tail = '\nsrv:/export'
    if size is not None:
        text += 'x' * (size - len(text) - len(tail) - 1) + '\n'
    return ' mounted on ' + text + tail


def numbers(values):
    """The values set apart by two blanks, so that each is found."""
    return '  ' + '  '.join(values) + '  '


FIGURES = ['%d.5' % n for n in range(1, 15)]
VALUES = [float(f) for f in FIGURES]


def iostat(values):
    return list(zip(KEYS, values))


def named(ops=('1.5', '2.5'), read=('3.5', '4.5', '5.5', '6', '7.5', '8.5'),
          write=('9.5', '10.5', '11.5', '12', '13.5', '14.5')):
    """A piece body in the layout of nfs-utils 2.6.2 on kernels with nine
    numbers per operation; a row left out when its figures are None."""
    lines = []
    if ops:
        lines += ['           ops/s       rpc bklog', '%16s%16s' % ops, '']
    for label, row in (('read:', read), ('write:', write)):
        if row:
            lines.append('%-16s%8s%16s%16s%16s%16s%16s%16s%16s' % (
                label, 'ops/s', 'kB/s', 'kB/op', 'retrans', 'avg RTT (ms)', 'avg exe (ms)',
                'avg queue (ms)', 'errors'))
            lines.append('%24s%16s%16s%16s%16s%16s%16s%16s' % (
                row[0], row[1], row[2], '%s (1.0%%)' % row[3], row[4], row[5], '0.089', '0 (0.0%)'))
    lines += ['', '71 nfs_readpage() calls read 71 pages']
    return '\n'.join(lines)


class NfsiostatTest(StatsTestCase):
    def test_runs_the_tool_once_and_passes_the_request_by(self):
        self.answer(piece('/mnt/a', numbers(FIGURES), 120))
        plugin = self.plugin()
        for call in (lambda: plugin.get_nfsiostat(), lambda: plugin.get_nfsiostat(Untouchable())):
            self.assertEqual([('/mnt/a', iostat(VALUES))], plain(call()))
        self.assertEqual([(NFSIOSTAT,)] * 2, self.shell.calls)

    def test_first_fourteen_numbers_of_each_piece(self):
        shifted = [1.5, 3.5] + VALUES[3:] + [15.0]
        cases = [
            ('', []),
            ('No NFS mount points were found\n', []),
            (piece('/mnt/a', numbers(FIGURES + ['99']), 120) + piece('/mnt/b', numbers(FIGURES[::-1]), 120),
             [('/mnt/a', iostat(VALUES)), ('/mnt/b', iostat(VALUES[::-1]))]),
            (piece('/mnt/a', numbers(FIGURES), 99), []),
            (piece('/mnt/a', numbers(FIGURES), 100), [('/mnt/a', iostat(VALUES))]),
            (piece('/mnt/a:b', numbers(FIGURES), 120), [('/mnt/a', iostat(VALUES))]),
            (piece('/mnt/a', numbers(['0'] * 14), 120), [('/mnt/a', iostat([0.0] * 14))]),
            # One blank between two numbers: the first takes it, the second is not found.
            (piece('/mnt/a', '  1.5 2.5  ' + numbers(FIGURES[2:] + ['15']), 120),
             [('/mnt/a', iostat(shifted))]),
            # The same mount point again: the later figures, at the first place.
            (piece('/mnt/a', numbers(FIGURES), 120) + piece('/mnt/b', numbers(FIGURES), 120) +
             piece('/mnt/a', numbers(['7'] * 14), 120),
             [('/mnt/a', iostat([7.0] * 14)), ('/mnt/b', iostat(VALUES))]),
            # A number in the mount point is found first.
            (piece('/mnt/a 0.5 b', numbers(FIGURES), 120), [('/mnt/a 0.5 b', iostat([0.5] + VALUES[:13]))]),
            # A piece that cannot give fourteen figures is left out; the others stay.
            (piece('/mnt/a', numbers(FIGURES[:13]), 120) + piece('/mnt/b', numbers(FIGURES), 120),
             [('/mnt/b', iostat(VALUES))]),
            (piece('/mnt/a', numbers(FIGURES[:5] + ['.'] + FIGURES[6:]), 120), []),
            (piece('/mnt/a', numbers(FIGURES[:5] + ['1.2.3'] + FIGURES[6:]), 120), []),
            (piece('/mnt/a', numbers(FIGURES + ['1.2.3']), 120), [('/mnt/a', iostat(VALUES))]),
        ]
        for text, expected in cases:
            with case(self, text=text):
                self.assertEqual(expected, self.nfsiostat(text))

    def test_figures_from_the_named_columns(self):
        def values(ops=(1.5, 2.5), read=(3.5, 4.5, 5.5, 6.0, 7.5, 8.5), write=(9.5, 10.5, 11.5, 12.0, 13.5, 14.5)):
            return iostat(list(ops) + list(read) + list(write))

        old_layout = (  # what the nfs-utils of 1.2 printed: tabs, "op/s", the percentage apart
            '   op/s\t\trpc bklog\n   1.50 \t   2.50\n'
            'read:             ops/s\t\t   kB/s\t\t  kB/op\t\tretrans\t\tavg RTT (ms)\tavg exe (ms)\n'
            '\t\t  3.500 \t  4.500 \t  5.500       6 (0.0%) \t  7.500 \t  8.500\n'
            'write:            ops/s\t\t   kB/s\t\t  kB/op\t\tretrans\t\tavg RTT (ms)\tavg exe (ms)\n'
            '\t\t  9.500 \t 10.500 \t 11.500      12 (0.0%) \t 13.500 \t 14.500\n')
        reordered = ('ops/s  rpc bklog\n1.5  2.5\nread:  kB/s  ops/s  avg exe (ms)  retrans  kB/op  avg RTT (ms)\n'
                     '4.5  3.5  8.5  6  5.5  7.5\n')
        cases = [
            (named(), values()),
            (old_layout, values()),
            (reordered, values(write=[0.0] * 6)),
            # A row the report leaves out has figures of 0.
            (named(write=None), values(write=[0.0] * 6)),
            (named(read=None), values(read=[0.0] * 6)),
            (named(ops=None), values(ops=[0.0] * 2)),
            # The count of retransmissions, not its percentage.
            (named(read=('1', '2', '3', '480', '5', '6')), values(read=(1.0, 2.0, 3.0, 480.0, 5.0, 6.0))),
            # Left out: a column missing, a value missing or in its place a word.
            (named().replace('avg exe (ms)', 'avg xxx (ms)'), None),
            (named().replace('  0 (0.0%)\nwrite', '\nwrite'), None),
            (named().replace('4.5', 'n/a', 1), None),
            (named(read=('.', '2', '3', '4', '5', '6')), None),
            ('read:  ops/s  kB/s\n', None),
            # A word under a column that holds no figure is no matter.
            (named().replace('0.089', 'n/a'), values()),
        ]
        for body, expected in cases:
            with case(self, body=body):
                self.assertEqual([('/mnt/a', expected)] if expected else [],
                                 self.nfsiostat(piece('/mnt/a', body, max(100, len(body) + 40))))

    def test_both_layouts_of_the_tool_give_the_same_figures(self):
        # What nfs-utils 1.3.4 and 2.6.2 print for one mount, read by hand.
        expected = [('/local/mount/point', iostat([
            239.929, 0.0, 3.366, 119.497, 35.503, 0.0, 4.383, 4.904,
            0.014, 0.004, 0.281, 0.0, 1.239, 1.774]))]
        old, new = fixture('nfsiostat-1.3.4-public-v3.txt'), fixture('nfsiostat-2.6.2-public-v3.txt')
        for text in (old, new):
            with case(self, text=text):
                self.assertEqual(expected, self.nfsiostat(text))
        # By the first fourteen numbers alone, only the older layout gives them;
        # in the newer one the column "avg queue (ms)" comes before the writes.
        by_position = lambda text: text.replace('read:', 'r:').replace('write:', 'w:')  # noqa: E731
        self.assertEqual(expected, self.nfsiostat(by_position(old)))
        self.assertEqual(0.089, self.nfsiostat(by_position(new))[0][1][8][1])

    def test_white_space_and_digits_are_the_interpreter_own(self):
        body = u'\u00a0\u0661.\u0665\u00a0' + u'  '.join([u''] + [u'%d.5' % n for n in range(2, 15)]) + u'  '
        text = native(piece(u'/mnt/a', body, 120))
        if PY2:
            self.assertEqual([], self.nfsiostat(text))
            self.assertEqual([], self.nfsiostat(text.decode('utf-8')))
        else:
            self.assertEqual([('/mnt/a', iostat(VALUES))], self.nfsiostat(text))

    def test_figures_are_floats_under_keys_of_the_output_type(self):
        for output in [piece('/mnt/a', numbers(['1'] * 14), 120)] + ([piece(u'/mnt/a', u'  1' * 14 + u'  ', 120)]
                                                                      if PY2 else []):
            self.answer(output)
            (mount, figures), = self.plugin().get_nfsiostat().items()
            self.assertIs(type(output), type(mount))
            self.assertEqual(list(KEYS), list(figures))
            self.assertEqual([float] * 14, [type(v) for v in figures.values()])


class AgainstTheInterpreterReTest(StatsTestCase):
    """The scanners find what the interpreter's `re` finds, on the same text."""

    TOKENS = ['nfs', ' ', '  ', '\t', '\n', '\r', '\x0b', '\x1c', 'v', '3', 'v4', '12', 'server', 'client',
              ':', 'null', 'other', 'total', '_', '.', '0', '1.5', '007', ' mounted on ', 'read:', 'write:',
              'ops/s', 'op/s', 'rpc bklog', 'kB/s', 'kB/op', 'retrans', 'avg RTT (ms)', 'avg exe (ms)',
              '(0.0%)', 'x', 'NFS']
    WIDE = [u'\u00a0', u'\u2003', u'\u0663', u'\u00b2', u'\u00e9', u'\x85', u'\u3000', u'\u00aa', u'\u1680',
            u'\u2028', u'\u0661.\u0665', u'\U0001d7d8', u'\ud800']

    def assert_same(self, text, counters=True, figures=True):
        if counters:
            self.assertEqual(plain(reference.nfsstat(text)), self.nfsstat(text), repr(text[:2000]))
        if figures:
            self.assertEqual(plain(reference.nfsiostat(text)), self.nfsiostat(text), repr(text[:2000]))

    def texts(self, tokens, count, rng):
        empty = tokens[0][:0]
        for _ in range(count):
            yield empty.join(rng.choice(tokens) for _ in range(rng.randint(0, 300)))

    def test_random_texts(self):
        rng = random.Random(13)
        narrow = [native(t) for t in self.TOKENS]
        for text in self.texts(narrow, 500, rng):
            self.assert_same(text)
        # Texts of every width: unicode on 2.7 (its ASCII classes all the same).
        wide = [t if isinstance(t, text_type) else t.decode('ascii') for t in narrow] + self.WIDE
        for text in self.texts(wide, 500, rng):
            self.assert_same(text)

    def test_reports_with_lines_changed(self):
        rng = random.Random(13)
        reports = [fixture(name) for name in sorted(os.listdir(FIXTURES))]
        reports += [r.decode('utf-8') for r in reports] if PY2 else []
        for _ in range(400):
            report = rng.choice(reports)
            lines = report.split(report[:0] + '\n')
            tokens = [type(report)(t) if PY2 else t for t in self.TOKENS] + (
                self.WIDE if isinstance(report, text_type) else [])
            for _ in range(rng.randint(1, 6)):
                at = rng.randrange(len(lines))
                line, cut = lines[at], rng.randint(0, len(lines[at]))
                lines[at:at + 1] = rng.choice([
                    [], [line, rng.choice(lines)], [line[:cut] + rng.choice(tokens) + line[cut:]],
                    [line[:cut] + line[cut + rng.randint(1, 5):]], [line.replace('  ', ' ', 1)]])
            self.assert_same(report[:0].join(l + report[:0] + '\n' for l in lines))

    def test_every_character(self):
        # Each code point once where \s, \d and \w are asked of it.
        space, digit, word = (u'nfs v1 a%sb%d: 1\n', u'nfs v%s a b%d: 1\n', u'nfs v1 a x%sy%d: 1\n')
        if PY2:
            self.assert_same(''.join((space + digit + word).encode('ascii') % (chr(c), c, chr(c), c, chr(c), c)
                                     for c in range(256)), figures=False)
        last = sys.maxunicode + 1
        for begin in range(0, last, 0x10000):
            self.assert_same(u''.join((space + digit + word) % (chr_(c), c, chr_(c), c, chr_(c), c)
                                      for c in range(begin, min(begin + 0x10000, last))), figures=False)
        # And for the report's numbers, where each character is one of
        # white space, digit or neither.
        rng = random.Random(13)
        asked = set(range(256)) | set(rng.randrange(last) for _ in range(2000))
        asked |= set(c for c in range(last) if chr_(c).isspace() or chr_(c).isdecimal())
        report = u''.join(piece(u'/m%d' % c, u'  1%s2  ' % chr_(c) + u'  3' * 13 + u'  ', 120)
                          for c in sorted(asked))
        self.assert_same(report, counters=False)
        if PY2:
            self.assert_same(''.join(piece('/m%d' % c, '  1%s2  ' % chr(c) + '  3' * 13 + '  ', 120)
                                     for c in range(256)), counters=False)


if __name__ == '__main__':
    unittest.main()
