"""Requests and their replies, byte for byte, against the real server: the session handshake, the
admin table with remote administration off and on, debug, proxy and unknown targets, and the
request loop's frame handling."""

import re
import socket
import struct
import time
import unittest

from vrnkclient import (Client, Closed, Server, frame, read_frame, request_frame, int_of,
                        strings, decode, Incomplete)

FIRST_REQUEST = bytes.fromhex("bb001e0001" "380000" "340013") + b"session,connect,3,0" + bytes.fromhex("320000")
FIRST_REPLY = bytes.fromhex("bb00090001" "33000400002710")


class FirstExchange(unittest.TestCase):
    """The first connection of a fresh server: the 28-byte request and its 12-byte reply."""

    def test_connect_bytes(self):
        self.assertEqual(request_frame("session,connect,3,0", 1), FIRST_REQUEST)
        self.assertEqual(len(FIRST_REQUEST) - 5, 28)
        with Server() as server:
            ids = []
            clients = [Client(server.port) for _ in range(3)]
            try:
                first = clients[0].sock
                first.sendall(FIRST_REQUEST)
                first.settimeout(5)
                got = b""
                while len(got) < len(FIRST_REPLY):
                    got += first.recv(64)
                self.assertEqual(got, FIRST_REPLY)
                for c in clients[1:]:
                    ids.append(int_of(c.call("session,connect,3,0")[0]))
                self.assertEqual(ids, [10001, 10002])
                stats = strings(clients[0].call("admin,getSrvStats"))
                self.assertEqual(stats[2], "# of accepted connections: 3")
                self.assertEqual(stats[3], "Current # of connections: 3")
            finally:
                for c in clients:
                    c.close()


class AdminOff(unittest.TestCase):
    """Remote administration off (the default)."""

    admin = 0

    @classmethod
    def setUpClass(cls):
        cls.server = Server({"bAllowRemoteAdmin": cls.admin}).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.client = Client(self.server.port)
        self.id = int_of(self.client.call("session,connect,3,0")[0])

    def tearDown(self):
        self.client.close()

    def test_session_table(self):
        cases = [
            ("session,connect,3,0", self.id),
            ("session,connect,3,-4", self.id),
            ("session,connect,3,1", -1),
            ("session,connect,2,0", -1),
            ("session,connect,3", self.id),  # a missing member reads as 0
            ("session,connect", -1),
            ("session,reconnect", -1),
            ("session,loginpublic", -1),
            ("session,loginprivate", -1),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                reply = self.client.call(text)
                self.assertEqual(len(reply), 1)
                self.assertEqual(int_of(reply[0]), expected)

    def admin_table(self):
        on = bool(self.admin)
        long_text = "x" * 1015
        return [
            ("admin,ping,hello,3", ["hello 0000", "hello 0001", "hello 0002"] if on else []),
            ("admin,ping,%s,2" % long_text,
             ["ECHO STRING TOO LONG 0000", "ECHO STRING TOO LONG 0001"] if on else []),
            ("admin,ping,%s,1" % ("y" * 1014), ["y" * 1014 + " 0000"] if on else []),
            ("admin,ping,hello,0", []),
            ("admin,ping,hello,-3", []),
            ("admin,getConnectDetails", ["NOT IMPLEMENTED YET"]),
            ("admin,getConfig", ["true" if on else "false"] + ["false"] * 5),
            ("admin,trace", []),
        ]

    def test_admin_lists(self):
        for text, expected in self.admin_table():
            with self.subTest(text=text[:40]):
                self.assertEqual(strings(self.client.call(text)), expected)

    def test_admin_acks(self):
        for text in ("admin,setConfig,a,b,c,d", "admin,kill", "admin,accept,on",
                     "admin,setConfig,1,2,3,4,5,6,7"):
            with self.subTest(text=text):
                reply = self.client.call(text)
                self.assertEqual(len(reply), 1)
                self.assertEqual(int_of(reply[0]), 0)

    def test_server_stats(self):
        lines = strings(self.client.call("admin,getSrvStats"))
        self.assertEqual(lines[0], "Version: 1.1a, build 219")
        self.assertRegex(lines[1], r"^Up time: {4}\d:\d\d:\d\d$")
        self.assertRegex(lines[2], r"^# of accepted connections: \d+$")
        self.assertRegex(lines[3], r"^Current # of connections: \d+$")

    def test_connect_list(self):
        with Client(self.server.port) as other:
            other.call("session,connect,3,0")
            lines = strings(self.client.call("admin,getConnectList"))
            if not self.admin:
                self.assertEqual(lines, [])
                return
            pattern = re.compile(r"^(\d+),127\.0\.0\.1,( {3}\d:\d\d:\d\d),( {3}\d:\d\d:\d\d),(\d+),(\d+),(\d+)$")
            rows = {int(m.group(1)): m for m in map(pattern.match, lines)}
            self.assertNotIn(None, rows.values(), lines)
            self.assertIn(self.id, rows)
            mine = rows[self.id]
            # Frames read so far: the connect and this request.
            self.assertEqual(int(mine.group(4)), 2)
            self.assertGreater(int(mine.group(5)), 0)

    def test_no_reply(self):
        # Each is answered by nothing; a later request on the same socket gets its own reply.
        for text in ("PROXY,new,x", "Session,disconnect", "foo,bar", "session", "session,bogus",
                     "admin,bogus", "admin", "admin,setConfig,1,2", "proxy,delete,2000",
                     "proxy,bogus", ","):
            with self.subTest(text=text):
                self.assertTrue(self.client.no_reply(text))
        self.assertEqual(int_of(self.client.call("session,connect,3,0")[0]), self.id)

    def test_proxy_without_objects(self):
        self.assertEqual(int_of(self.client.call("proxy,new,NoSuchClass,0")[0]), -1)
        self.assertEqual(self.client.call("proxy,invoke,2000,1"), [("LIST",), ("EOT", b"")])
        self.assertEqual(self.client.call("proxy,invoke,1999,0"), [("LIST",), ("EOT", b"")])

    def test_exception_reply(self):
        # A wrapping class made by name is refused: the error comes back as the exception reply,
        # and the connection (and the request lock) serve the next request.
        reply = self.client.call("proxy,new,VOKTAConnection,0")
        self.assertEqual(reply[0], ("EXC",))
        self.assertEqual(reply[-1], ("EOT", b""))
        errors = reply[1:-1]
        self.assertEqual(len(errors), 1)
        kind, code, etype, message, state = errors[0]
        self.assertEqual((kind, code, etype, state), ("ERR", 0, 13, ""))
        self.assertIn("VERF5501", message)
        self.assertEqual(int_of(self.client.call("proxy,new,VOKTADriver,0")[0]), 2000)

    def test_debug_empty_lists(self):
        cases = ["debug,memtrace,killserver", "debug", "debug,x,y"]
        if not self.admin:
            cases.append("debug,x,killserver")
        for text in cases:
            with self.subTest(text=text):
                self.assertEqual(self.client.call(text), [("LIST",), ("EOT", b"")])

    def test_replies_split_in_frames(self):
        if not self.admin:
            self.skipTest("ping lines need remote administration")
        mid = self.client.send("admin,ping,%s,300" % ("z" * 40))
        frames = []
        items = []
        while not items or items[-1][0] != "EOT":
            got = read_frame(self.client.sock, 5)
            self.assertIsNotNone(got)
            self.assertEqual(got[0], mid)
            self.assertLessEqual(len(got[1]), 4096)
            frames.append(got[1])
            try:
                items = decode(b"".join(frames))
            except Incomplete:
                pass
        self.assertGreater(len(frames), 1)
        self.assertEqual(len(items), 302)
        self.assertEqual(items[300], ("STRING", "z" * 40 + " 0299"))


class AdminOn(AdminOff):
    """The same table with bAllowRemoteAdmin on."""

    admin = 1


class RequestLoop(unittest.TestCase):
    """Frames that are not plain requests, and the farewell."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_disconnect_farewell(self):
        with Client(self.server.port) as c:
            c.sock.sendall(request_frame("session,disconnect", 7))
            frames = c.wait_closed(5)
            self.assertEqual([frame(mid, p) for mid, p in frames],
                             [bytes.fromhex("bb0009000733000400000000")])

    def test_empty_payload_ends_the_connection(self):
        with Client(self.server.port) as c:
            c.call("session,connect,3,0")
            c.sock.sendall(bytes.fromhex("bb00020005"))
            frames = c.wait_closed(5)
            self.assertEqual(frames, [(5, bytes.fromhex("33000400000000"))])

    def test_payload_that_is_not_a_request(self):
        with Client(self.server.port) as c:
            for payload in (bytes.fromhex("340001") + b"x", bytes.fromhex("380000340000320000"),
                            b"\x01\x02\x03"):
                with self.subTest(payload=payload.hex()):
                    c.sock.sendall(frame(9, payload))
                    self.assertIsNone(read_frame(c.sock, 0.3))
            self.assertEqual(len(c.call("session,connect,3,0")), 1)

    def test_request_cut_short_ends_the_connection(self):
        # The request's EOT is cut off: the request cannot be read, and nothing after it either.
        with Client(self.server.port) as c:
            c.sock.sendall(frame(9, bytes.fromhex("38000032")))
            self.assertEqual(c.wait_closed(5), [])

    def test_merged_and_split_frames(self):
        with Client(self.server.port) as c:
            both = request_frame("session,connect,3,0", 21) + request_frame("session,connect,2,0", 22)
            c.sock.sendall(both)
            self.assertEqual(c.reply(21)[0][0], "DATA")
            self.assertEqual(int_of(c.reply(22)[0]), -1)
            one = request_frame("session,connect,3,1", 23)
            for i in range(len(one)):
                c.sock.sendall(one[i:i + 1])
                time.sleep(0.002)
            self.assertEqual(int_of(c.reply(23)[0]), -1)

    def test_pipelined_requests_are_answered_in_order(self):
        # Requests sent together, some without a reply; the replies come in request order, each on
        # its own id, however the server bundles them.
        cases = []
        for i in range(300):
            kind = i % 4
            if kind == 0:
                cases.append(("session,connect,3,0", True))
            elif kind == 1:
                cases.append(("session,connect,2,0", -1))
            elif kind == 2:
                cases.append(("proxy,delete,%d" % (2000 + i), None))
            else:
                cases.append(("proxy,invoke,%d,0" % (5000 + i), "LIST"))
        with Client(self.server.port) as c:
            c.sock.sendall(b"".join(request_frame(text, 100 + i) for i, (text, _) in enumerate(cases)))
            for i, (text, expected) in enumerate(cases):
                if expected is None:
                    continue
                with self.subTest(i=i, text=text):
                    items = c.reply(100 + i)
                    self.assertIsNotNone(items)
                    if expected == "LIST":
                        self.assertEqual(items, [("LIST",), ("EOT", b"")])
                    elif expected is True:
                        self.assertGreater(int_of(items[0]), 10000)
                    else:
                        self.assertEqual(int_of(items[0]), expected)
            self.assertIsNone(read_frame(c.sock, 0.2))
            self.assertEqual(len(c.call("session,connect,3,0")), 1)

    def test_reply_is_not_held_for_a_request_still_arriving(self):
        # The next request's first bytes have come, the rest has not: the reply of the one before
        # leaves at once all the same.
        with Client(self.server.port) as c:
            second = request_frame("session,connect,2,0", 32)
            c.sock.sendall(request_frame("session,connect,3,0", 31) + second[:9])
            started = time.monotonic()
            self.assertEqual(c.reply(31, timeout=2)[0][0], "DATA")
            self.assertLess(time.monotonic() - started, 1.5)
            time.sleep(0.1)
            c.sock.sendall(second[9:])
            self.assertEqual(int_of(c.reply(32)[0]), -1)

    def test_request_ids_wrap(self):
        with Client(self.server.port) as c:
            for mid in (0, 65535):
                self.assertEqual(c.reply(c.send("session,connect,2,0", mid))[0], ("DATA", struct.pack(">i", -1)))


class DebugKillServer(unittest.TestCase):
    def test_killserver_ends_the_process_only_when_allowed(self):
        with Server({"bAllowRemoteAdmin": 1}) as server:
            with Client(server.port) as c:
                mid = c.send("debug,x,killserver")
                c.wait_closed(5)
            self.assertEqual(server.wait(5), 0)


class AcceptOff(unittest.TestCase):
    def test_accept_off_ends_the_console_loop_after_the_next_client(self):
        with Server({"bAllowRemoteAdmin": 1}) as server:
            with Client(server.port) as c:
                self.assertEqual(int_of(c.call("admin,accept,off")[0]), 0)
                # An accept in progress still takes one more client (when the loop had already
                # come back to its test, none); then the loop ends and the console server stops
                # in order.
                try:
                    with Client(server.port) as late:
                        late.wait_closed(12)
                except ConnectionRefusedError:
                    pass
                c.wait_closed(12)
            self.assertEqual(server.wait(12), 0)

    def test_accept_off_refused_without_remote_admin(self):
        with Server() as server:
            with Client(server.port) as c:
                self.assertEqual(int_of(c.call("admin,accept,off")[0]), 0)
            for _ in range(2):
                with Client(server.port) as c:
                    self.assertEqual(len(c.call("session,connect,3,0")), 1)


if __name__ == "__main__":
    unittest.main()
