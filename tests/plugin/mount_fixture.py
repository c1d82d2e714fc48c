"""Mount records and stores for the mounting suites."""
import json
import os
import sys
from collections import OrderedDict

from helpers import CONFIG, write

KEYS = ('mount_name', 'server_address', 'nfs_path', 'mount_path', 'rsize', 'wsize', 'hard', 'retrans',
        'noresvport', 'vers', 'proto', 'timeo', 'auto_mount', 'ps', 'addtime')
STORE = os.path.join(CONFIG, 'mount.json')
SCRIPT = os.path.join(CONFIG, 'mount_script.sh')


def mount_record(name, mount_path, nfs_path='/srv/export', auto_mount=0, **changes):
    """A record as create_mount stores it, its keys in their order."""
    values = dict(mount_name=name, server_address='127.0.0.1', nfs_path=nfs_path, mount_path=mount_path,
                  rsize=1048576, wsize=1048576, hard=1, retrans=2, noresvport=1, vers=4, proto='tcp',
                  timeo=600, auto_mount=auto_mount, ps='', addtime=1700000000)
    values.update(changes)
    return OrderedDict((key, values[key]) for key in KEYS if key in values)


def write_store(records, workdir='.'):
    """The mount store holding records, in the store's own text."""
    write(os.path.join(workdir, STORE), json.dumps(records))


def read_store(workdir='.'):
    with open(os.path.join(workdir, STORE)) as f:
        return json.load(f) if sys.version_info[0] >= 3 else json.load(f, object_pairs_hook=OrderedDict)
