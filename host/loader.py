"""The panel's plug-in loader, reduced to one call.

Imports velmora_main from plugin/velmora, makes an instance in the working
directory, calls one action with a request object built from field=value
arguments, and prints the answer as JSON.
"""
from __future__ import print_function

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# What the panel calls with a request object; the boot methods the plug-in
# declares in access_defs are called with none. Everything else is internal.
# A name the module does not define (yet) is an unknown action all the same.
ACTIONS = frozenset([
    'get_server_status', 'server_admin', 'get_share_list', 'get_share_find', 'create_share',
    'modify_share', 'remove_share', 'show_ip_share_list', 'get_mount_list', 'get_mount_find',
    'create_mount', 'modify_mount', 'remove_mount', 'to_mount', 'to_umount', 'get_disk_mounts',
    'get_nfsstat', 'get_nfsiostat',
])
PLUGIN_DIR = os.path.join(os.path.dirname(HERE), 'plugin', 'velmora')


def parse_fields(pairs):
    fields = {}
    for pair in pairs:
        name, sep, value = pair.partition('=')
        if not sep or not name:
            raise ValueError('expected field=value, got %r' % pair)
        fields[name] = value
    return fields


def main(argv):
    parser = argparse.ArgumentParser(prog='velmora', description=__doc__)
    parser.add_argument('--workdir', default=os.getcwd(),
                        help='the panel working directory (default: the current one)')
    parser.add_argument('action')
    parser.add_argument('fields', nargs='*', metavar='field=value')
    options = parser.parse_args(argv)

    try:
        fields = parse_fields(options.fields)
    except ValueError as error:
        print('velmora: %s' % error, file=sys.stderr)
        return 2

    sys.path[:0] = [PLUGIN_DIR, HERE]
    import public
    try:
        os.chdir(options.workdir)
        import velmora_main
        cls = velmora_main.velmora_main
        boot = options.action in cls.access_defs
        if not (boot or options.action in ACTIONS) or not callable(getattr(cls, options.action, None)):
            print('velmora: unknown action %r' % options.action, file=sys.stderr)
            return 2
        action = getattr(cls(), options.action)
        answer = action() if boot else action(public.dict_obj(**fields))
        printed = json.dumps(answer, indent=2, default=repr)
    except Exception:
        print('velmora: %s failed:\n%s' % (options.action, public.get_error_info()), file=sys.stderr)
        return 1
    print(printed)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
