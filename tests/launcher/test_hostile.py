"""Hostile and broken clients: a frame split and stalled past the idle limit, garbage, a length
field beyond the limit, a client that stops reading its reply, thousands of connects and
disconnects. Each ends only its own connection; the server keeps serving the others."""

import re
import socket
import struct
import threading
import time
import unittest

from vrnkclient import (HOST, Client, Closed, Server, int_of, read_frame, request_frame, sanitized_launcher,
                        strings)

IDLE_LIMIT = 1  # seconds
SEND_LIMIT = 1  # seconds


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server({"MaxIdleTime": IDLE_LIMIT, "MaxSendTime": SEND_LIMIT,
                             "bAllowRemoteAdmin": 1}).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def assert_serving(self):
        with Client(self.server.port) as c:
            self.assertEqual(len(c.call("session,connect,3,0")), 1)

    def current_connections(self, probe):
        return int(re.search(r"(\d+)$", strings(probe.call("admin,getSrvStats"))[3]).group(1))

    def assert_send_limit_leaves_only(self, probe):
        # The send limit ends every other connection; only the probe is left.
        deadline = time.monotonic() + SEND_LIMIT + 8
        while time.monotonic() < deadline and self.current_connections(probe) > 1:
            time.sleep(0.1)
        self.assertEqual(self.current_connections(probe), 1)

    def test_broken_frames_end_their_connection_only(self):
        split = request_frame("session,connect,3,0", 4)
        cases = [
            ("stalled header", split[:3]),
            ("stalled payload", split[:12]),
            ("garbage", bytes(range(256)) * 4),
            ("length beyond the limit", bytes.fromhex("bb7fff0001") + b"x" * 100),
            ("length field 1", bytes.fromhex("bb00010001")),
        ]
        for name, data in cases:
            with self.subTest(case=name):
                with Client(self.server.port) as bad:
                    started = time.monotonic()
                    bad.sock.sendall(data)
                    # Meanwhile another client is served at once.
                    self.assert_serving()
                    bad.wait_closed(IDLE_LIMIT + 4)
                    self.assertLess(time.monotonic() - started, IDLE_LIMIT + 4)

    def test_idle_client_gets_farewell(self):
        with Client(self.server.port) as c:
            c.call("session,connect,3,0")
            frames = c.wait_closed(IDLE_LIMIT + 4)
            self.assertEqual(frames, [(1, bytes.fromhex("33000400000000"))])

    def test_client_that_stops_reading(self):
        with Client(self.server.port) as probe:
            probe.call("session,connect,3,0")
            stalled = Client(self.server.port)
            try:
                stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                # About 6 MB of reply that this client never reads.
                stalled.send("admin,ping,%s,200000" % ("s" * 20))
                self.assert_serving()
                self.assert_send_limit_leaves_only(probe)
            finally:
                stalled.close()

    def test_pipelining_client_that_never_reads(self):
        # Requests keep coming while none of their replies is read: the server holds a bounded
        # amount of reply, then waits on the send and ends the connection at the send limit. The
        # feeder stops once the server has stopped taking requests (a send of its own times out).
        with Client(self.server.port) as probe:
            probe.call("session,connect,3,0")
            stalled = Client(self.server.port)
            stop = threading.Event()

            def feed():
                batch = b"".join(request_frame("admin,ping,%s,40" % ("p" * 30), i) for i in range(200))
                stalled.sock.settimeout(0.5)
                deadline = time.monotonic() + SEND_LIMIT + 10
                while not stop.is_set() and time.monotonic() < deadline:
                    try:
                        stalled.sock.sendall(batch)
                    except OSError:  # a time-out, or the connection ended
                        return

            try:
                stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                feeder = threading.Thread(target=feed)
                feeder.start()
                self.assert_serving()
                self.assert_send_limit_leaves_only(probe)
            finally:
                stop.set()
                feeder.join(15)
                stalled.close()

    def test_many_connects_and_disconnects(self):
        before = None
        with Client(self.server.port) as probe:
            stats = strings(probe.call("admin,getSrvStats"))
            before = int(re.search(r"(\d+)$", stats[2]).group(1))
        # A few seconds in a plain build; a sanitizer build makes each connection's thread slow.
        count = 10000
        deadline = time.monotonic() + 120
        done = 0
        linger = struct.pack("ii", 1, 0)
        while done < count and time.monotonic() < deadline:
            s = socket.socket()
            if done % 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)  # ends with a reset
            try:
                s.connect((HOST, self.server.port))
            except OSError:
                s.close()
                continue
            s.close()
            done += 1
        self.assertEqual(done, count)
        with Client(self.server.port) as probe:
            self.assertEqual(len(probe.call("session,connect,3,0")), 1)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                stats = strings(probe.call("admin,getSrvStats"))
                accepted = int(re.search(r"(\d+)$", stats[2]).group(1))
                current = int(re.search(r"(\d+)$", stats[3]).group(1))
                if accepted >= before + count + 1 and current == 1:
                    break
                time.sleep(0.1)
            self.assertGreaterEqual(accepted, before + count + 1)
            self.assertEqual(current, 1)


class DescriptorShortage(unittest.TestCase):
    def test_accept_survives_running_out_of_descriptors(self):
        # The sanitizers' runtime checks need descriptors of their own and report false errors
        # once the process has none left.
        if sanitized_launcher():
            self.skipTest("the sanitizer runtime cannot run out of descriptors")
        with Server(max_files=48) as server:
            clients = []
            try:
                # More clients than the server has descriptors: the later ones wait in the backlog
                # while accepting fails for want of descriptors.
                for _ in range(80):
                    clients.append(Client(server.port))
                served = sum(1 for c in clients[:20] if c.call("session,connect,3,0", 2))
                self.assertEqual(served, 20)
                # The accept loop reaches the shortage while every client is still connected.
                deadline = time.monotonic() + 10
                while "COMM2008" not in server.output() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn("COMM2008", server.output())
            finally:
                for c in clients:
                    c.close()
            # Once descriptors are free again, the server accepts and serves new clients.
            deadline = time.monotonic() + 10
            while True:
                try:
                    with Client(server.port) as c:
                        if c.call("session,connect,3,0", 2):
                            break
                except (OSError, Closed):
                    pass
                self.assertLess(time.monotonic(), deadline, "the server stopped accepting")
                time.sleep(0.2)
            self.assertEqual(server.stop(timeout=15), 0)


class ConnectTimeLimit(unittest.TestCase):
    def test_no_read_after_the_limit(self):
        # The limit is tested before each read: the read in progress still takes its request,
        # then the connection pauses and says farewell on that request's id.
        with Server({"MaxConnectTime": 1}) as server:
            with Client(server.port) as c:
                self.assertEqual(len(c.call("session,connect,3,0")), 1)
                time.sleep(2.5)
                c.send("session,connect,3,0", 9)
                started = time.monotonic()
                frames = c.wait_closed(10)
                self.assertEqual(frames, [(9, bytes.fromhex("330004") + struct.pack(">i", 10000)),
                                          (9, bytes.fromhex("33000400000000"))])
                self.assertGreater(time.monotonic() - started, 4)


if __name__ == "__main__":
    unittest.main()
