# -*- coding: utf-8 -*-
"""Stand-in for the panel's utility module `public`.

It offers what the plug-in calls, behaving as a panel's own functions do:
texts in and out, failures answered with False rather than raised, and an
operation log kept under the working directory.
"""
from __future__ import print_function

import hashlib
import io
import json
import os
import subprocess
import sys
import time
import traceback

PY2 = sys.version_info[0] == 2
text_type = unicode if PY2 else str  # noqa: F821 (2.7 only)

# The operation log, relative to the panel's working directory.
LOG_FILE = os.path.join('logs', 'operation.log')


def _text(value):
    """A text of this interpreter from UTF-8 bytes or a text."""
    if isinstance(value, bytes) and not PY2:
        return value.decode('utf-8', 'replace')
    return value


def ExecShell(cmdstring, timeout=None, shell=True):
    """Runs one shell line to its end; returns (standard output, error output)."""
    child = subprocess.Popen(cmdstring, shell=shell, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, close_fds=True)
    out, err = child.communicate()
    return _text(out), _text(err)


def returnMsg(status, msg):
    """The result message of an action."""
    return {'status': status, 'msg': msg}


def WriteLog(type, log):
    """Appends one entry to the operation log."""
    entry = json.dumps({'time': time.strftime('%Y-%m-%d %H:%M:%S'),
                        'type': _decoded(type), 'log': _decoded(log)})
    directory = os.path.dirname(LOG_FILE)
    if directory and not os.path.isdir(directory):
        try:
            os.makedirs(directory)
        except OSError:
            # Made meanwhile by another process logging at the same moment.
            if not os.path.isdir(directory):
                raise
    with io.open(LOG_FILE, 'a', encoding='utf-8') as log_file:
        log_file.write(_decoded(entry) + u'\n')
    return True


def read_log():
    """The entries of the operation log, oldest first (for tests and tools)."""
    if not os.path.exists(LOG_FILE):
        return []
    with io.open(LOG_FILE, encoding='utf-8') as log_file:
        return [json.loads(line) for line in log_file if line.strip()]


def readFile(filename, mode='r'):
    """The whole text of a file (a 2.7 str holds its bytes), or False when
    it cannot be read."""
    try:
        if PY2 or 'b' in mode:
            with open(filename, mode) as f:
                return f.read()
        with io.open(filename, mode, encoding='utf-8') as f:
            return f.read()
    except Exception:
        return False


def writeFile(filename, s, mode='w+'):
    """Creates or replaces the whole file; True on success, else False."""
    try:
        with io.open(filename, mode, encoding='utf-8') as f:
            f.write(_decoded(s))
        return True
    except Exception:
        return False


def md5(strings):
    """The hex digest of a text."""
    if isinstance(strings, text_type):
        strings = strings.encode('utf-8')
    return hashlib.md5(strings).hexdigest()


def get_error_info():
    """A description of the error being handled."""
    return traceback.format_exc()


def _decoded(value):
    """A unicode text from a 2.7 byte string (UTF-8) or any text."""
    if isinstance(value, bytes):
        return value.decode('utf-8')
    return value


class dict_obj(object):
    """The panel's request object: fields as attributes and as items."""

    def __init__(self, **fields):
        self.__dict__.update(fields)

    def __contains__(self, key):
        return key in self.__dict__

    def __getitem__(self, key):
        return self.__dict__[key]

    def __setitem__(self, key, value):
        self.__dict__[key] = value

    def get_items(self):
        return dict(self.__dict__)
