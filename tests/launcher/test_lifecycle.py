"""Start-up failures, console and service stop, and the start-up options, on the real launcher."""

import os
import signal
import socket
import struct
import tempfile
import time
import unittest

from vrnkclient import HOST, Client, Server, free_port, int_of, strings


class StartupFailures(unittest.TestCase):
    def run_failing(self, args, service=False):
        server = Server(args=args, service=service)
        try:
            server.start(wait_ready=False)
            status = server.wait(15)
            return status, server.output()
        finally:
            server.close()

    def test_refused_options(self):
        port = free_port()
        cases = [
            (["-port", "79"], ["COMM2006", "Port # must be greater than or equal to 80.", "APP0509"]),
            (["-port", "70000"], ["COMM2006", "APP0509"]),
            (["-port"], ["COMM2006", "APP0509"]),
            (["-ipaddress"], ["COMM2003", "APP0509"]),
            (["-pool"], ["INVA4543", "APP0509"]),
            (["-pool", "9,0,vrnkpooltest%d,16" % os.getpid()], ["INVA4543"]),
            (["-port", str(port), "-Port", "80"],
             ["INVA4520", "Arguement: -Port", "Usage for Server:", "-port #:", "APP0509"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, output = self.run_failing(args)
                self.assertNotEqual(status, 0, output)
                for text in expected:
                    self.assertIn(text, output)
                self.assertNotIn("Running.", output)
        # Nothing listens on the refused port.
        with socket.socket() as s:
            s.settimeout(1)
            self.assertNotEqual(s.connect_ex((HOST, port)), 0)

    def test_service_start_failure_shows_in_the_status(self):
        status, _ = self.run_failing(["-port", "79"], service=True)
        self.assertNotEqual(status, 0)

    def test_port_in_use(self):
        with socket.socket() as holder:
            holder.bind((HOST, 0))
            holder.listen()
            port = holder.getsockname()[1]
            status, output = self.run_failing(["-port", str(port)])
            self.assertNotEqual(status, 0)
            self.assertIn("COMM2004", output)


class Stop(unittest.TestCase):
    """Three idle clients when the stop comes: every socket sees EOF, and the
    process ends within the drain (5.5 s as a service) and the per-connection waits."""

    def stop_with_idle_clients(self, service, sig, bound):
        with Server(service=service) as server:
            clients = [Client(server.port) for _ in range(3)]
            try:
                ids = [int_of(c.call("session,connect,3,0")[0]) for c in clients]
                self.assertEqual(len(set(ids)), 3)
                started = time.monotonic()
                server.proc.send_signal(sig)
                for c in clients:
                    # Both directions are shut down: the farewell may or may not get out first.
                    frames = c.wait_closed(bound)
                    self.assertIn([p for _, p in frames], ([], [bytes.fromhex("33000400000000")]))
                self.assertEqual(server.wait(bound), 0)
                return time.monotonic() - started
            finally:
                for c in clients:
                    c.close()

    def test_console_stop(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                elapsed = self.stop_with_idle_clients(False, sig, 12)
                self.assertLess(elapsed, 5)

    def test_service_stop(self):
        elapsed = self.stop_with_idle_clients(True, signal.SIGTERM, 20)
        self.assertLess(elapsed, 17)

    def test_second_stop_signal_is_harmless(self):
        with Server(service=True) as server:
            with Client(server.port) as c:
                c.call("session,connect,3,0")
                server.proc.send_signal(signal.SIGTERM)
                time.sleep(0.2)
                server.proc.send_signal(signal.SIGINT)
                c.wait_closed(20)
            self.assertEqual(server.wait(20), 0)

    def test_stop_during_start_up_is_not_lost(self):
        server = Server()
        try:
            server.start(wait_ready=False)
            time.sleep(0.02)
            server.proc.send_signal(signal.SIGTERM)
            server.wait(15)
            # Whatever point start-up had reached, the server is gone and nothing listens.
            with socket.socket() as s:
                s.settimeout(1)
                self.assertNotEqual(s.connect_ex((HOST, server.port)), 0)
        finally:
            server.close()


class Options(unittest.TestCase):
    def test_one_thread_serves_one_client_at_a_time(self):
        port = free_port()
        with Server(args=["-port", str(port), "-onethread"]) as server:
            self.assertTrue(server.wait_output("Running under one thread."))
            with Client(port) as first:
                self.assertEqual(int_of(first.call("session,connect,3,0")[0]), 10000)
                second = Client(port)
                try:
                    self.assertTrue(second.no_reply("session,connect,3,0", 0.5))
                    first.sock.sendall(b"")  # still open
                    first.close()
                    reply = second.reply(1, 5)
                    self.assertEqual(int_of(reply[0]), 10001)
                finally:
                    second.close()
            server.stop(signal.SIGTERM, 12)

    def test_pool_member_reports_ready_and_its_load(self):
        name = "vrnkpool%d" % os.getpid()
        read_end, write_end = os.pipe()
        port = free_port()
        # The member inherits the pipe's write end and writes the count 1 once it is ready.
        server = Server(args=["-port", str(port), "-pool", "2,%d,%s,64" % (write_end, name)],
                        pass_fds=(write_end,))
        try:
            server.start(wait_ready=False)
            os.close(write_end)
            os.set_blocking(read_end, True)
            self.assertEqual(struct.unpack("<Q", os.read(read_end, 8))[0], 1)
            server.wait_ready()
            self.assertTrue(server.wait_output("startup sync complete"), server.output())
            self.assertIn("vrnk 2 here (%d,%d)" % (port, write_end), server.output())
            path = "/dev/shm/" + name
            self.assertEqual(os.path.getsize(path), 64)
            with Client(port) as c:
                c.call("session,connect,3,0")
                with Client(port) as d:
                    d.call("session,connect,3,0")
                # One connection ended: the load now published is the one left.
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    with open(path, "rb") as f:
                        load = struct.unpack_from("<i", f.read(), 8)[0]
                    if load == 1:
                        break
                    time.sleep(0.05)
                self.assertEqual(load, 1)
            server.stop(signal.SIGTERM, 12)
        finally:
            os.close(read_end)
            server.close()
            try:
                os.unlink("/dev/shm/" + name)
            except OSError:
                pass


if __name__ == "__main__":
    unittest.main()
