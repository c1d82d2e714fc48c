"""Mount stores for the mounting suites, written and read in the working
directory: records at loopback addresses, never mounted at boot unless told."""
import json

from helpers import read, write
from mount_fixture import STORE, load, mount


def mount_record(name, mount_path, **changes):
    changes.setdefault('server_address', '127.0.0.1')
    changes.setdefault('auto_mount', 0)
    return mount(name, mount_path, **changes)


def write_store(records):
    write(STORE, json.dumps(records))


def read_store():
    return load(read(STORE))
