# -*- coding: utf-8 -*-
import unittest

import public
import velmora_main

from helpers import PY2, SANDBOX_MISSING, PluginTestCase, sandbox

NFS_STATUS = "systemctl status nfs-server.service|grep 'active (exited)'"
RPCBIND_STATUS = "systemctl status rpcbind.service|grep 'active (running)'"
LISTING = 'rpcinfo -p|grep -v program'

# `rpcinfo -p|grep -v program` of an NFS server, the heading dropped by grep.
SERVER_LISTING = (
    '    100000    4   tcp    111  portmapper\n'
    '    100000    3   udp    111  portmapper\n'
    '    100003    3   tcp   2049  nfs\n'
    '    100227    3   tcp   2049\n'
    '    100021    1   udp  32873  nlockmgr\n'
    '    100021    4   tcp  32874  nlockmgr\n'
    '    100005    1   udp  40000  mountd\n'
)


def record(program, vers, proto, port, service):
    return [('program', program), ('vers', vers), ('proto', proto), ('port', port),
            ('service', service)]


class ShellTestCase(PluginTestCase):
    def shell(self, answers):
        """ExecShell answering each command from `answers` by its text."""
        recorder = self.host('ExecShell')
        recorder.real = lambda command: (answers.get(command, ''), '')
        return recorder


class ServerStatusTest(ShellTestCase):
    def status(self, nfs, rpcbind, listing=SERVER_LISTING):
        self.shell_calls = self.shell({
            NFS_STATUS: '   Active: active (exited) since Mon\n' if nfs else '',
            RPCBIND_STATUS: '   Active: active (running) since Mon\n' if rpcbind else '',
            LISTING: listing,
        })
        return self.plugin().get_server_status(public.dict_obj())

    def test_both_active_lists_every_line_in_order(self):
        status = self.status(True, True)
        self.assertEqual(self.shell_calls.calls, [(NFS_STATUS,), (RPCBIND_STATUS,), (LISTING,)])
        self.assertEqual(list(status), ['nfs-server', 'rpcbind', 'service_list'])
        self.assertIs(status['nfs-server'], True)
        self.assertIs(status['rpcbind'], True)
        self.assertEqual([list(line.items()) for line in status['service_list']], [
            record('100000', '4', 'tcp', '111', 'portmapper'),
            record('100000', '3', 'udp', '111', 'portmapper'),
            record('100003', '3', 'tcp', '2049', 'nfs'),
            record('100227', '3', 'tcp', '2049', ''),
            record('100021', '1', 'udp', '32873', 'nlockmgr'),
            record('100021', '4', 'tcp', '32874', 'nlockmgr'),
            record('100005', '1', 'udp', '40000', 'mountd'),
        ])
        for line in status['service_list']:
            for value in line.values():
                self.assertIs(type(value), str)

    def test_rpcbind_alone_decides_whether_the_listing_runs(self):
        for nfs, rpcbind, runs in [(True, False, False), (False, False, False), (False, True, True)]:
            status = self.status(nfs, rpcbind)
            self.assertIs(status['nfs-server'], nfs)
            self.assertIs(status['rpcbind'], rpcbind)
            self.assertEqual(LISTING in self.shell_calls.args, runs)
            self.assertEqual(len(status['service_list']), 7 if runs else 0)

    def test_lines_that_do_not_fit_give_nothing(self):
        listing = '\n\n1 2 tcp\n1 2 tcp 111 a b\n \t\n\t1\t2  udp 111\r\n'
        status = self.status(False, True, listing)
        self.assertEqual([list(line.items()) for line in status['service_list']],
                         [record('1', '2', 'udp', '111', '')])

    def test_get_must_be_passed_and_is_not_read(self):
        self.shell({})
        plugin = self.plugin()
        self.assertRaises(TypeError, plugin.get_server_status)
        self.assertEqual(plugin.get_server_status(get=None)['rpcbind'], False)

    @unittest.skipUnless(PY2, 'a 2.7 host may answer in unicode')
    def test_unicode_output_on_2_7(self):
        self.host('ExecShell', answers=[(u'active', u''), (u'active', u''), (u'1 2 tcp 111 \xe9', u'')])
        status = self.plugin().get_server_status(public.dict_obj())
        self.assertEqual(status['service_list'][0]['service'], u'\xe9'.encode('utf-8'))

    @unittest.skipIf(PY2, 'a 2.7 byte string is a text')
    def test_output_that_is_not_text_reaches_the_host(self):
        self.host('ExecShell', answers=[(b'active', b'')])
        self.assertRaises(TypeError, self.plugin().get_server_status, public.dict_obj())


class ServerAdminTest(ShellTestCase):
    def admin(self, **fields):
        self.shell_calls = self.shell({})
        return self.plugin().server_admin(public.dict_obj(**fields))

    def test_each_unit_and_operation_runs_systemctl_and_logs(self):
        for unit in ['nfs-server', 'rpcbind']:
            for operation in ['reload', 'stop', 'start', 'restart']:
                before = len(public.read_log())
                reply = self.admin(server_name=unit, status_args=operation)
                message = '%s service %s succeeded' % (unit, operation)
                self.assertEqual(reply, {'status': True, 'msg': message})
                self.assertIs(type(reply['msg']), str)
                self.assertEqual(self.shell_calls.calls, [('systemctl %s %s.service' % (operation, unit),)])
                log = public.read_log()[before:]
                self.assertEqual([(entry['type'], entry['log']) for entry in log], [('NFS', message)])

    def test_refusals_run_nothing_and_log_nothing(self):
        cases = [
            ({}, "'Missing required parameter: server_name'"),
            ({'status_args': 'start'}, "'Missing required parameter: server_name'"),
            ({'server_name': 'rpcbind'}, "'Missing required parameter: status_args'"),
            ({'server_name': 'nfs', 'status_args': 'enable'}, 'wrong service name'),
            ({'server_name': 'nfs-server ', 'status_args': 'start'}, 'wrong service name'),
            ({'server_name': 'RPCBIND', 'status_args': 'start'}, 'wrong service name'),
            ({'server_name': '', 'status_args': 'start'}, 'wrong service name'),
            ({'server_name': 1, 'status_args': 'start'}, 'wrong service name'),
            ({'server_name': 'rpcbind; reboot', 'status_args': 'start'}, 'wrong service name'),
            ({'server_name': 'rpcbind', 'status_args': 'Start'}, 'Incorrect operating parameters'),
            ({'server_name': 'rpcbind', 'status_args': ' start'}, 'Incorrect operating parameters'),
            ({'server_name': 'rpcbind', 'status_args': 'enable'}, 'Incorrect operating parameters'),
            ({'server_name': 'rpcbind', 'status_args': 'start --now'}, 'Incorrect operating parameters'),
        ]
        for fields, text in cases:
            self.assertEqual(self.admin(**fields), {'status': False, 'msg': text}, fields)
            self.assertEqual(self.shell_calls.calls, [], fields)
        self.assertEqual(public.read_log(), [])

    def test_success_whatever_systemctl_answers(self):
        shell = self.host('ExecShell', answers=[
            ('', 'Failed to start rpcbind.service: Unit rpcbind.service not found.\n')])
        reply = self.plugin().server_admin(public.dict_obj(server_name='rpcbind', status_args='start'))
        self.assertEqual(reply, {'status': True, 'msg': 'rpcbind service start succeeded'})
        self.assertEqual(shell.args, ['systemctl start rpcbind.service'])
        self.assertEqual(len(public.read_log()), 1)
        # The outcome is not read, whatever the host hands back.
        self.host('ExecShell', answers=[None])
        reply = self.plugin().server_admin(public.dict_obj(server_name='rpcbind', status_args='stop'))
        self.assertEqual(reply, {'status': True, 'msg': 'rpcbind service stop succeeded'})

    @unittest.skipUnless(PY2, 'a 2.7 request field may be unicode')
    def test_unicode_fields_on_2_7(self):
        reply = self.admin(server_name=u'nfs-server', status_args=u'reload')
        self.assertEqual(reply['msg'], 'nfs-server service reload succeeded')
        self.assertIs(type(reply['msg']), str)


class AcceptPortsTest(ShellTestCase):
    def ports(self, listing):
        self.shell_calls = self.shell({LISTING: listing})
        return self.plugin().get_accept_ports()

    def test_ports_below_the_range_once_then_the_range(self):
        cases = [
            (SERVER_LISTING, '111/2049/32873/32874-65535'),
            ('', '32874-65535'),
            ('1 2 tcp 32874 a\n1 2 udp 40000 b\n1 2 tcp\n', '32874-65535'),
            ('1 2 tcp 2049\n1 2 tcp 111 a\n1 2 udp 2049 b\n', '2049/111/32874-65535'),
            ('1 2 tcp 111 a\n1 2 udp 0111 a\n1 2 udp 111 a\n', '111/0111/32874-65535'),
            ('1 2 tcp 99999999999999999999999 a\n1 2 tcp -99999999999999999999999 b\n',
             '-99999999999999999999999/32874-65535'),
        ]
        for listing, expected in cases:
            ports = self.ports(listing)
            self.assertEqual(ports, expected, listing)
            self.assertIs(type(ports), str)
            # No status command: the listing runs whatever the state of rpcbind.
            self.assertEqual(self.shell_calls.calls, [(LISTING,)])

    def test_a_port_that_is_not_a_number_raises_ints_error(self):
        # Read before the threshold and the duplicate tests, so no line hides it.
        for port in ['x1', '1.5', '0x6f']:
            listing = '1 2 tcp 40000 a\n1 2 tcp 111 b\n1 2 tcp %s c\n' % port
            with self.assertRaises(ValueError) as raised:
                self.ports(listing)
            with self.assertRaises(ValueError) as expected:
                int(port)
            self.assertEqual(str(raised.exception), str(expected.exception))

    def test_takes_no_parameter(self):
        self.shell({})
        self.assertRaises(TypeError, self.plugin().get_accept_ports, None)


@unittest.skipIf(sandbox is None, SANDBOX_MISSING)
class RealRpcbindTest(sandbox.BoxTestCase if sandbox else unittest.TestCase):
    """The real rpcbind and rpcinfo; systemctl is the sandbox's stand-in, there
    being no systemd here."""

    def test_status_and_ports_read_the_real_listing(self):
        self.box.start_rpcbind()
        self.addCleanup(self.box.stop, 'rpcbind')
        self.box.script_status('nfs-server.service', '   Active: inactive (dead)\n', 3)
        self.box.script_status('rpcbind.service', '   Active: active (running) since Mon\n')
        plugin = velmora_main.velmora_main()

        status = plugin.get_server_status(public.dict_obj())
        self.assertEqual(self.box.calls('systemctl'),
                         [['status', 'nfs-server.service'], ['status', 'rpcbind.service']])
        self.assertIs(status['nfs-server'], False)
        self.assertIs(status['rpcbind'], True)
        portmapper = [line for line in status['service_list'] if line['program'] == '100000']
        self.assertEqual(set(line['proto'] for line in portmapper), set(['tcp', 'udp']))
        for line in portmapper:
            self.assertEqual((line['port'], line['service']), ('111', 'portmapper'))
        self.assertEqual(len(portmapper), len(status['service_list']))

        self.assertEqual(plugin.get_accept_ports(), '111/32874-65535')

    def test_ports_without_rpcbind(self):
        # rpcinfo cannot reach the portmapper and prints nothing on its output.
        self.assertEqual(velmora_main.velmora_main().get_accept_ports(), '32874-65535')
        self.assertEqual(self.box.calls('systemctl'), [])
