# -*- coding: utf-8 -*-
"""show_ip_share_list against a stand-in of the shell runner, set on the
instance: the command it asks for and how it reads what comes back."""
from collections import OrderedDict

import public

from helpers import PY2, PluginTestCase
from share_fixture import native

UNREACHABLE = ('Unable to connect to the RPC service of the specified server, please check whether the port '
               '2049/111/32874-65535 of the server is allowed')
TOOL_MISSING = ('The showmount command is not found, please check if the [nfs-server] service is successfully '
                'installed')
NO_EXPORT = 'No available NFS share was found on the specified server'


def failure(text):
    return {'status': False, 'msg': text}


def export(path, clients):
    return OrderedDict([('path', path), ('limit_address', clients)])


class RemoteExportsTest(PluginTestCase):
    def setUp(self):
        super(RemoteExportsTest, self).setUp()
        self.subject = self.plugin()
        self.runs = []
        self.answer('/srv/a 127.0.0.1\n', '')

    def answer(self, out, err):
        """What the stand-in runner gives back for every run."""
        def exec_shell(*args, **kwargs):
            self.runs.append((args, kwargs))
            return out, err
        self.subject.exec_shell = exec_shell

    def lines_run(self):
        return [args[0] for args, _ in self.runs]

    def test_the_command_quotes_the_address_and_waits_ten_seconds(self):
        cases = [
            # (get, server_address argument, command line)
            (public.dict_obj(server_address=' \t127.0.0.1 '), None, "showmount -e '127.0.0.1' --no-headers"),
            (public.dict_obj(server_address='10.0.0.1'), 'ignored', "showmount -e '10.0.0.1' --no-headers"),
            (None, ' 10.0.0.2 ', "showmount -e ' 10.0.0.2 ' --no-headers"),
            (None, ' -a', "showmount -e ' -a' --no-headers"),
            (public.dict_obj(server_address=''), None, "showmount -e '' --no-headers"),
        ]
        for get, address, line in cases:
            del self.runs[:]
            reply = self.subject.show_ip_share_list(get, address) if address else self.subject.show_ip_share_list(get)
            self.assertEqual(reply, [export('/srv/a', '127.0.0.1')], line)
            self.assertEqual(self.runs, [((line,), {'timeout': 10})])
        self.assertEqual(self.subject.show_ip_share_list(server_address='x'), [export('/srv/a', '127.0.0.1')])

    def test_a_host_request_without_the_field_runs_nothing(self):
        reply = self.subject.show_ip_share_list(public.dict_obj(server='127.0.0.1'), '127.0.0.1')
        self.assertEqual(reply, failure("'Missing required parameter: server_address'"))
        self.assertEqual(self.runs, [])

    def test_an_address_read_as_an_option_is_refused_before_anything_runs(self):
        refused = failure("server_address must not begin with '-'")
        for get, address in ((public.dict_obj(server_address='-a'), None),
                             (public.dict_obj(server_address=' \t--help'), None),
                             (None, '-e')):
            self.assertEqual(self.subject.show_ip_share_list(get, address), refused, address)
        self.assertEqual(self.runs, [])

    def test_the_joined_outputs_are_tested_in_order_then_parsed(self):
        cases = [
            # (standard output, error output, reply)
            ('/srv/a 127.0.0.1\n/srv/b 10.0.0.0/8,192.168.1.2\n', '',
             [export('/srv/a', '127.0.0.1'), export('/srv/b', '10.0.0.0/8,192.168.1.2')]),
            ('', 'clnt_create: RPC: Unable to receive\n', failure(UNREACHABLE)),
            ('', 'Timed out', failure(UNREACHABLE)),
            ('/srv/a *\n', 'rpc mount export: RPC: Unable to receive; errno = Connection refused\n',
             failure(UNREACHABLE)),
            ('', 'bash: showmount: command not found\n', failure(TOOL_MISSING)),
            ('', '/bin/sh: 1: showmount: not found\n', failure(TOOL_MISSING)),
            # The connection failure is tested first.
            ('Timed out', 'bash: showmount: command not found', failure(UNREACHABLE)),
            ('', '', failure(NO_EXPORT)),
            ('\n  \n', '\n', failure(NO_EXPORT)),
            ('/srv/with blank 127.0.0.1\n/srv/alone\n', '', failure(NO_EXPORT)),
            # A line of the error output with two fields is read as an export,
            # and the standard output ends where the error output begins.
            ('/srv/a *', 'error: refused', [export('/srv/a', '*'), export('error:', 'refused')]),
            ('/srv/a', '*', failure(NO_EXPORT)),
            ('/z *\n/a *\n/z *\n', '', [export('/z', '*'), export('/a', '*'), export('/z', '*')]),
            (u'/srv/caf\u00e9 *\n', '', [export(u'/srv/caf\u00e9', '*')]),
        ]
        for out, err, expected in cases:
            self.answer(native(out), native(err))
            reply = self.subject.show_ip_share_list(public.dict_obj(server_address='h'))
            if isinstance(expected, list):
                expected = [export(native(e['path']), native(e['limit_address'])) for e in expected]
                for record in reply:
                    self.assertEqual(list(record.keys()), ['path', 'limit_address'])
                    self.assertIs(type(record['path']), str)
            self.assertEqual(reply, expected, (out, err))

    def test_an_output_left_undecoded_fails_the_join(self):
        if PY2:
            self.skipTest('an undecoded output is a str on 2.7, and joins')
        self.answer(b'/srv/\xff *\n', '')
        self.assertRaises(TypeError, self.subject.show_ip_share_list, public.dict_obj(server_address='h'))
        self.answer('', b'\xff')
        self.assertRaises(TypeError, self.subject.show_ip_share_list, public.dict_obj(server_address='h'))
