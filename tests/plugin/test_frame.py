# -*- coding: utf-8 -*-
import json
import os
import subprocess
import sys
import textwrap
import unittest

import public
import velmora_main

from helpers import CONFIG, PY2, PluginTestCase, read, write

Plugin = velmora_main.velmora_main


class ModuleTest(PluginTestCase):
    def run_python(self, code):
        child = subprocess.Popen([sys.executable, '-c', textwrap.dedent(code)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = child.communicate()
        self.assertEqual(child.returncode, 0, err)
        return out.decode('utf-8')

    def test_import_binds_the_globals_in_order_and_touches_nothing(self):
        out = self.run_python('''
            import velmora_main
            print(",".join(k for k in vars(velmora_main) if not k.startswith("__")))
        ''')
        names = out.strip().split(',')
        expected = ['os', 'sys', 'json', 're', 'time', 'public', 'velmora_main']
        # A 2.7 module dict keeps no order.
        self.assertEqual(sorted(names) if PY2 else names, sorted(expected) if PY2 else expected)
        self.assertEqual(os.listdir('.'), [])

    def test_a_failing_import_of_public_fails_the_import(self):
        out = self.run_python('''
            import sys
            sys.modules["public"] = None  # makes "import public" fail
            for attempt in (1, 2):  # and leaves nothing half made for the next
                try:
                    import velmora_main
                except ImportError:
                    print("refused")
        ''')
        self.assertEqual(out.split(), ['refused', 'refused'])

    def test_globals_are_the_standard_modules(self):
        import json, re, time
        for name, module in [('os', os), ('sys', sys), ('json', json), ('re', re),
                             ('time', time), ('public', public)]:
            self.assertIs(getattr(velmora_main, name), module)
        self.assertIs(velmora_main.velmora_main, Plugin)


class ClassTest(PluginTestCase):
    def test_class_attributes(self):
        self.assertEqual(Plugin._log_type, 'NFS')
        self.assertEqual(Plugin._config_path, 'plugin/velmora/config')
        self.assertEqual(Plugin._share_config_file, 'plugin/velmora/config/share.json')
        self.assertEqual(Plugin._mount_config_file, 'plugin/velmora/config/mount.json')
        self.assertEqual(Plugin._mount_script_file, 'plugin/velmora/config/mount_script.sh')
        self.assertEqual(Plugin._mounts, [])
        self.assertEqual(Plugin.access_defs, ['auto_mount'])
        for value in (Plugin._log_type, Plugin._config_path, Plugin.access_defs[0]):
            self.assertIs(type(value), str)
        self.assertEqual(Plugin.__module__, 'velmora_main')
        self.assertEqual(Plugin.__name__, 'velmora_main')
        if not PY2:
            self.assertEqual(Plugin.__qualname__, 'velmora_main')
        self.assertEqual(Plugin.__bases__, (object,))

    def test_instance_attributes_hide_the_class_ones(self):
        plugin = self.plugin()
        plugin._mounts = [1]
        plugin.exists_args = lambda args, get: 'mine'
        self.assertEqual(plugin.exists_args('x', None), 'mine')
        self.assertEqual(Plugin._mounts, [])
        self.assertEqual(self.plugin()._mounts, [])

    def test_changing_the_config_path_leaves_the_store_paths(self):
        plugin = self.plugin()
        plugin._config_path = '/elsewhere'
        self.assertEqual(plugin._share_config_file, 'plugin/velmora/config/share.json')
        self.assertEqual(plugin._mount_script_file, 'plugin/velmora/config/mount_script.sh')
        Plugin._config_path = '/elsewhere'
        self.addCleanup(setattr, Plugin, '_config_path', 'plugin/velmora/config')
        self.assertEqual(Plugin._mount_config_file, 'plugin/velmora/config/mount.json')

    def test_the_constructor_reads_the_paths_through_the_instance(self):
        class Elsewhere(Plugin):
            _config_path = 'other/config'
            _share_config_file = 'other/config/s.json'
            _mount_config_file = 'other/config/m.json'
        Elsewhere()
        self.assertEqual(sorted(os.listdir('other/config')), ['m.json', 's.json'])
        self.assertFalse(os.path.exists('plugin'))

    def test_instances_are_like_those_of_a_class_written_in_python(self):
        import weakref
        plugin = self.plugin()
        plugin.note = 1
        self.assertEqual(vars(plugin), {'note': 1})
        self.assertIs(weakref.ref(plugin)(), plugin)
        self.assertEqual(repr(plugin.exists_args).split()[:2], ['<bound', 'method'])

    def test_methods_bind_and_check_their_arguments(self):
        plugin = self.plugin()
        get = public.dict_obj(a='')
        self.assertIs(Plugin.exists_args(plugin, 'a', get), True)
        self.assertIs(plugin.exists_args(get=get, args='a'), True)
        for args, kwargs in [((), {}), (('a',), {}), (('a', get, 1), {}), (('a',), {'nope': 1})]:
            self.assertRaises(TypeError, plugin.exists_args, *args, **kwargs)
        self.assertRaises(TypeError, Plugin, 1)


class ConstructorTest(PluginTestCase):
    def test_fresh_working_directory(self):
        self.plugin()
        self.assertEqual(sorted(os.listdir(CONFIG)), ['mount.json', 'share.json'])
        self.assertEqual(read(os.path.join(CONFIG, 'share.json')), '[]')
        self.assertEqual(read(os.path.join(CONFIG, 'mount.json')), '[]')

    def test_only_missing_stores_are_written(self):
        for share, mount in [('[{"share_name": "a"}]', None), ('', ''), ('not json', '{')]:
            write(os.path.join(CONFIG, 'share.json'), share)
            if mount is not None:
                write(os.path.join(CONFIG, 'mount.json'), mount)
            elif os.path.exists(os.path.join(CONFIG, 'mount.json')):
                os.remove(os.path.join(CONFIG, 'mount.json'))
            self.plugin()
            self.assertEqual(read(os.path.join(CONFIG, 'share.json')), share)
            self.assertEqual(read(os.path.join(CONFIG, 'mount.json')), '[]' if mount is None else mount)

    def test_stores_go_through_the_hosts_writefile(self):
        writes = self.host('writeFile', call_through=True)
        self.plugin()
        self.assertEqual(writes.calls, [('plugin/velmora/config/share.json', '[]'),
                                        ('plugin/velmora/config/mount.json', '[]')])
        self.plugin()
        self.assertEqual(len(writes.calls), 2)

    def test_a_dangling_link_counts_as_missing(self):
        os.makedirs(CONFIG)
        os.symlink('nowhere', os.path.join(CONFIG, 'share.json'))
        writes = self.host('writeFile', [True])
        self.plugin()
        self.assertEqual(writes.args, ['plugin/velmora/config/share.json', 'plugin/velmora/config/mount.json'])

    def test_a_file_in_place_of_a_parent_raises_oserror(self):
        write('plugin', 'a file')
        writes = self.host('writeFile')
        with self.assertRaises(OSError) as caught:
            self.plugin()
        self.assertEqual(caught.exception.filename, 'plugin/velmora')
        self.assertEqual(writes.calls, [])

    def test_a_config_path_that_is_a_file_passes_the_stores_to_writefile(self):
        write(CONFIG, 'a file')
        writes = self.host('writeFile', [False])
        self.plugin()
        self.assertEqual(len(writes.calls), 2)


class LoaderTest(PluginTestCase):
    LOADER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                          'host', 'velmora')

    def load(self, *args):
        version = '%d.%d' % sys.version_info[:2]
        child = subprocess.Popen([self.LOADER, '--python', version, '--workdir', self.workdir] + list(args),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = child.communicate()
        return child.returncode, out.decode('utf-8'), err.decode('utf-8')

    def test_only_actions_can_be_called(self):
        for name in ('exists_args', 'exec_shell', 'save_share_config', '_mounts', 'nothing'):
            status, out, err = self.load(name)
            self.assertEqual((status, out), (2, ''), name)
            self.assertIn("unknown action '%s'" % name, err)
        self.assertFalse(os.path.exists(os.path.join(CONFIG, 'share.json')))

    def test_an_action_answers_in_json(self):
        status, out, err = self.load('get_share_find', 'share_name=none')
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out), {'status': False, 'msg': 'The specified shared directory does not exist'})

    def test_failures_are_told_on_stderr(self):
        for args in (['get_share_find', 'share_name'], ['--workdir', '/nonexistent', 'get_share_list']):
            status, out, err = self.load(*args)
            self.assertNotEqual(status, 0)
            self.assertTrue(err.startswith('velmora: '), err)


class ExistsArgsTest(PluginTestCase):
    def check(self, args, **fields):
        return self.plugin().exists_args(args, public.dict_obj(**fields))

    def missing(self, args, **fields):
        with self.assertRaises(KeyError) as caught:
            self.check(args, **fields)
        return str(caught.exception)

    def test_present_fields_pass_whatever_their_value(self):
        self.assertIs(self.check('share_name', share_name=''), True)
        self.assertIs(self.check('a,b', a=' ', b=None), True)
        self.assertIs(self.check(['a', 'b'], a=1, b=2), True)
        self.assertIs(self.check(('a',), a=1), True)

    def test_the_first_missing_field_is_named(self):
        cases = [
            ('server_name,status_args', {'status_args': 'x'}, 'server_name'),
            ('server_name,status_args', {}, 'server_name'),
            ('a, b', {'a': 1, 'b': 2}, ' b'),
            ('a,,b', {'a': 1, 'b': 2}, ''),
            ('', {'a': 1}, ''),
            (['a', 'b,c'], {'a': 1, 'b': 2, 'c': 3}, 'b,c'),
        ]
        for args, fields, name in cases:
            printed = self.missing(args, **fields)
            self.assertEqual(printed, "'Missing required parameter: %s'" % name, args)

    def test_only_a_text_itself_is_split(self):
        class Name(str):
            pass
        # A text subclass is a sequence of one-character names.
        self.assertEqual(self.missing(Name('ab'), ab=1), "'Missing required parameter: a'")
        self.assertIs(self.check(Name('ab'), a=1, b=2), True)

    def test_the_printed_form_has_no_unicode_prefix(self):
        for args in ['path', u'path', [u'path']]:
            self.assertEqual(self.missing(args), "'Missing required parameter: path'")

    def test_the_failure_is_one_keyerror_argument(self):
        with self.assertRaises(KeyError) as caught:
            self.check('ps')
        self.assertEqual(caught.exception.args, ('Missing required parameter: ps',))
        self.assertIs(type(caught.exception.args[0]), str)


if __name__ == '__main__':
    unittest.main()
