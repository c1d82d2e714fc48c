"""velmora_main run as the main program: mounts at boot every configured mount
marked for it.

An extension module cannot be run as a script, so the build installs this
launcher beside the built modules as plugin/velmora/velmora_main.py, and the
host runs it from its working directory:

    python plugin/velmora/velmora_main.py

Its own folder comes first on the module search path, and an interpreter
looks for an extension module there before a source file of the same name, so
`import velmora_main` below loads the module built for the running
interpreter. The host's `public` module is found as the host's own import
finds it: its folder must be on PYTHONPATH.
"""
import sys

if __name__ != '__main__':
    # Imported under the module's name: no build of the module suits this
    # interpreter. Fail as a missing module would, instead of standing in for it.
    raise ImportError('velmora_main is not built for CPython %d.%d' % sys.version_info[:2])

import velmora_main  # noqa: E402

p = velmora_main.velmora_main()
p.auto_mount()
