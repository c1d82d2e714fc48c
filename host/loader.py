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
    os.chdir(options.workdir)
    import velmora_main

    plugin = velmora_main.velmora_main()
    action = getattr(plugin, options.action, None) if not options.action.startswith('_') else None
    if not callable(action):
        print('velmora: unknown action %r' % options.action, file=sys.stderr)
        return 2
    try:
        # The boot methods the plug-in declares take no request; actions take one.
        if options.action in velmora_main.velmora_main.access_defs:
            answer = action()
        else:
            answer = action(public.dict_obj(**fields))
    except Exception:
        print('velmora: %s failed:\n%s' % (options.action, public.get_error_info()), file=sys.stderr)
        return 1
    print(json.dumps(answer, indent=2, default=repr))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
