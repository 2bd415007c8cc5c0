"""Database objects over the real launcher: each scenario runs its statements through the server
and compares what comes back, and what reached the file, with Python's sqlite3 on the same or a
copied database."""

import os
import shutil
import sqlite3
import struct
import unittest
import warnings

import jdbcclient
from jdbcclient import Client, Failure, Server

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

SEED = [
    "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE, note LONGVARCHAR, "
    "data BLOB)",
    "INSERT INTO t (id, name, price) VALUES (1, 'a', 1.5)",
    "INSERT INTO t (id, name, price) VALUES (2, 'b', 2.5)",
    "INSERT INTO t (id, name, price) VALUES (3, 'c', NULL)",
]


def i32(item):
    return struct.unpack(">i", item[1])[0]


class Base(jdbcclient.ServerCase):
    settings = None
    schema = SEED

    @classmethod
    def new_server(cls):
        cls.password_hash = crypt.crypt("secret", crypt.mksalt(crypt.METHOD_SHA512))
        server = Server(cls.settings, password_hash=cls.password_hash)
        sqlite3.connect(server.database("locked.db")).close()
        return server

    def sqlite(self):
        return sqlite3.connect(self.server.database(), timeout=5)

    def assertFails(self, code, call, *args):
        with self.assertRaises(Failure) as raised:
            call(*args)
        self.assertIn(code, raised.exception.codes, raised.exception.items)
        return raised.exception


class Connecting(Base):
    def test_names_paths_and_refusals(self):
        d = self.c.driver()
        self.assertEqual(self.c.one_int(d, 1), 1)
        self.assertEqual(self.c.one_int(d, 2), 0)
        self.assertFails(2503, self.c.invoke, d, 3)
        # By name, with or without the leading slash.
        for name in ("demo", "/demo"):
            conn = self.c.one_int(d, 0, name, "", "", "", "")
            self.assertGreaterEqual(conn, 2000)
        # A data source with a login takes only its own login: no stored credentials for
        # anonymous clients.
        self.assertFails(7001, self.c.invoke, d, 0, "locked", "", "", "", "")
        self.assertFails(7001, self.c.invoke, d, 0, "locked", "", "", "alice", "wrong")
        self.assertFails(7001, self.c.invoke, d, 0, "locked", "", "", "alice", "")
        self.assertGreaterEqual(self.c.one_int(d, 0, "locked", "", "", "alice", "secret"), 2000)
        # Unknown names, empty strings, too few arguments; a sixth argument is ignored.
        self.assertFails(7001, self.c.invoke, d, 0, "nosuch", "", "", "", "")
        self.assertFails(4514, self.c.invoke, d, 0, "", "", "", "", "")
        self.assertFails(2501, self.c.invoke, d, 0, "demo", "", "", "")
        self.assertGreaterEqual(self.c.one_int(d, 0, "demo", "", "", "", "", "extra"), 2000)
        # Paths never reach a file outside the data directory.
        for text in ("sqlite/local/../escape.db", "sqlite/local//etc/passwd", "sqlite/x/file:demo.db"):
            with self.assertRaises(Failure):
                self.c.invoke(d, 0, text, "", "", "", "")
        self.assertFalse(os.path.exists(os.path.join(self.server.work, "escape.db")))

    def test_connection_settings(self):
        c, conn = self.c, self.conn
        self.assertEqual(c.one_bool(conn, 18), 1)  # auto-commit on
        self.assertEqual(c.invoke(conn, 16), [])   # no warnings: nothing between LIST and EOT
        self.assertEqual(c.one_int(conn, 17), 0)
        self.assertEqual(c.one_bool(conn, 8), 0)
        self.assertEqual(c.one_bool(conn, 11), 0)
        self.assertGreaterEqual(c.one_int(conn, 9), 2000)  # the database-metadata object
        # setCatalog never opens or attaches a file.
        with self.assertRaises(Failure):
            c.invoke(conn, 12, "other.db")
        self.assertFalse(os.path.exists(os.path.join(self.server.data, "other.db")))
        self.assertFalse(os.path.exists(os.path.join(self.server.work, "other.db")))
        self.assertFails(2501, c.invoke, conn, 12)
        self.assertFails(2501, c.invoke, conn, 1)
        self.assertFails(2503, c.invoke, conn, 19)
        self.assertEqual(c.one_string(conn, 3, "SELECT 1"), "SELECT 1")
        self.assertEqual(c.one_int(conn, 7), 0)
        self.assertEqual(c.one_bool(conn, 8), 1)


class Statements(Base):
    def test_ddl_and_dml_counts_match_sqlite(self):
        c = self.c
        stmt = c.statement(self.conn)
        shutil.copy(self.server.database(), self.server.database("copy.db"))
        ref = sqlite3.connect(self.server.database("copy.db"))
        script = [
            "CREATE TABLE counts (k INTEGER, v VARCHAR(10))",
            "INSERT INTO counts VALUES (1, 'x')",
            "INSERT INTO counts SELECT k + 1, v FROM counts",
            "INSERT INTO counts SELECT k + 2, v FROM counts",
            "CREATE INDEX counts_k ON counts (k)",      # DDL after DML: 0, not the last count
            "UPDATE counts SET v = 'y' WHERE k > 1",
            "UPDATE counts SET v = 'z' WHERE k > 100",
            "DELETE FROM counts WHERE k = 4",
            "DROP INDEX counts_k",
        ]
        for sql in script:
            cur = ref.execute(sql)
            expected = cur.rowcount if cur.rowcount >= 0 else 0
            if sql.startswith(("CREATE", "DROP")):
                expected = 0
            self.assertEqual(c.one_int(stmt, 1, sql), expected, sql)
        ref.commit()
        rs, meta = c.query(stmt, "SELECT k, v FROM counts ORDER BY k")
        self.assertEqual(c.all_rows(rs), ref.execute("SELECT k, v FROM counts ORDER BY k").fetchall())
        with self.sqlite() as db:
            self.assertEqual(db.execute("SELECT k, v FROM counts ORDER BY k").fetchall(),
                             ref.execute("SELECT k, v FROM counts ORDER BY k").fetchall())
        # execute answers whether rows came; the update count is -1 for rows.
        self.assertEqual(c.one_bool(stmt, 13, "SELECT * FROM counts"), 1)
        self.assertEqual(c.one_int(stmt, 15), -1)
        self.assertEqual(c.one_bool(stmt, 13, "DELETE FROM counts"), 0)
        self.assertEqual(c.one_int(stmt, 15), 3)
        self.assertEqual(c.one_bool(stmt, 16), 0)
        # Errors of the database come back as exception replies; the statement stays usable.
        with self.assertRaises(Failure):
            c.invoke(stmt, 1, "INSERT INTO nosuch VALUES (1)")
        with self.assertRaises(Failure):
            c.invoke(stmt, 1, "ATTACH DATABASE 'x.db' AS x")
        self.assertEqual(c.one_int(stmt, 1, "DROP TABLE counts"), 0)

    def test_statement_settings_and_narrowing(self):
        c = self.c
        stmt = c.statement(self.conn)
        for method, setter, value in ((3, 4, 100), (5, 6, 2), (8, 9, 30)):
            self.assertEqual(c.one_int(stmt, setter, value), 0)
            self.assertEqual(c.one_int(stmt, method), value)
        # 70,000 seconds do not become 4,464; negative sizes are refused.
        self.assertFails(4001, c.invoke, stmt, 9, 70000)
        self.assertFails(4001, c.invoke, stmt, 6, -1)
        self.assertEqual(c.one_int(stmt, 8), 30)
        self.assertEqual(c.invoke(stmt, 11), [])
        self.assertEqual(c.one_int(stmt, 12), 0)
        self.assertFails(2501, c.invoke, stmt, 0)
        self.assertFails(2503, c.invoke, stmt, 18)
        self.assertFails(2502, c.invoke, stmt, 0, 5)  # an int where a text belongs


class Prepared(Base):
    def test_every_setter_binds_its_class(self):
        c = self.c
        c.invoke(c.statement(self.conn), 1,
                 "CREATE TABLE p (b BIT, y TINYINT, s SMALLINT, i INTEGER, l BIGINT, f REAL, "
                 "d DOUBLE, n NUMERIC(10,2), v VARCHAR(20), x VARBINARY(300), dt DATE, tm TIME, "
                 "ts TIMESTAMP, z INTEGER)")
        ps = c.one_int(self.conn, 1, "INSERT INTO p VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        calls = [
            (21, 1, 1), (22, 2, 200 - 256), (23, 3, ("short", -300)), (24, 4, 70000),
            (25, 5, ("long", 1 << 40)), (26, 6, ("float", 0.5)), (27, 7, 0.25),
            (28, 8, "12.50"), (29, 9, "text"),
        ]
        for method, index, value in calls:
            self.assertEqual(c.invoke(ps, method, index, value), [("DATA", b"\0\0\0\0")], method)
        self.assertEqual(c.one_int(ps, 30, 10, b"\x00\x01\x02", 3), 0)
        self.assertEqual(c.one_int(ps, 31, 11, 2024, 2, 29), 0)
        self.assertEqual(c.one_int(ps, 32, 12, 23, 59, 58), 0)
        self.assertEqual(c.one_int(ps, 33, 13, 2024, 12, 31, 1, 2, 3, 456), 0)
        self.assertEqual(c.one_int(ps, 20, 14, 4), 0)
        self.assertEqual(c.one_int(ps, 19), 1)
        with self.sqlite() as db:
            row = db.execute("SELECT b, y, s, i, l, f, d, n, v, x, dt, tm, ts, z FROM p").fetchone()
        self.assertEqual(row[:7], (1, -56, -300, 70000, 1 << 40, 0.5, 0.25))
        self.assertEqual(str(row[7]), "12.5")
        self.assertEqual(row[8], "text")
        self.assertEqual(row[9], b"\x00\x01\x02")
        self.assertEqual(row[10:13], ("2024-02-29", "23:59:58", "2024-12-31 01:02:03.456"))
        self.assertIsNone(row[13])

    def test_bytes_lengths_indexes_and_refusals(self):
        c = self.c
        c.invoke(c.statement(self.conn), 1, "CREATE TABLE pb (x VARBINARY(1000))")
        ps = c.one_int(self.conn, 1, "INSERT INTO pb VALUES (?)")
        for n in (0, 255, 256, 999):
            self.assertEqual(c.one_int(ps, 30, 1, bytes(range(256)) * 4, n), 0)
            self.assertEqual(c.one_int(ps, 19), 1)
        # A length beyond the bytes sent, or negative, is refused: nothing past the request is read.
        self.assertFails(2502, c.invoke, ps, 30, 1, b"abc", 4)
        self.assertFails(2502, c.invoke, ps, 30, 1, b"abc", -1)
        # Parameter 65,537 is refused, never taken for parameter 1.
        self.assertFails(4002, c.invoke, ps, 24, 65537, 5)
        self.assertFails(2501, c.invoke, ps, 24, 1)
        self.assertFails(2501, c.invoke, ps, 33, 1, 2024, 1, 1)
        self.assertFails(2503, c.invoke, ps, 45, 1)
        with self.sqlite() as db:
            got = [r[0] for r in db.execute("SELECT x FROM pb ORDER BY rowid")]
        self.assertEqual([len(g) for g in got], [0, 255, 256, 999])
        self.assertEqual(got[3], (bytes(range(256)) * 4)[:999])

    def test_stream_parameter(self):
        c = self.c
        c.invoke(c.statement(self.conn), 1, "CREATE TABLE ps (t LONGVARCHAR, b LONGVARBINARY)")
        ps = c.one_int(self.conn, 1, "INSERT INTO ps VALUES (?, ?)")
        text_stream = c.one_int(ps, 39, 1, 1)
        binary_stream = c.one_int(ps, 39, 2, 0)
        text = "".join(chr(97 + i % 26) for i in range(9000))
        blob = bytes(i % 251 for i in range(5000))
        for k in range(0, 9000, 3000):
            self.assertEqual(c.one_int(text_stream, 1, 3000, text[k:k + 3000].encode()), 0)
        self.assertEqual(c.one_int(binary_stream, 1, 5000, blob), 0)
        self.assertEqual(c.one_int(ps, 19), 1)
        with self.sqlite() as db:
            row = db.execute("SELECT typeof(t), length(t), t, typeof(b), length(b), b FROM ps").fetchone()
        self.assertEqual(row, ("text", 9000, text, "blob", 5000, blob))
        # The streams follow their statement.
        c.delete(ps)
        self.assertFails(5501, c.invoke, text_stream, 0)


class Results(Base):
    def test_fetch_and_probe_blocks(self):
        c = self.c
        stmt = c.statement(self.conn)
        rs, _ = c.query(stmt, "SELECT id, name FROM t ORDER BY id")
        block = c.fetch(rs, 3, 1)
        # A block that ends at the last row has no end marker; the next block starts with it.
        self.assertEqual([(r[1], r[2], [v.v for v in r[3]]) for r in block],
                         [(100, 1, [1, "a"]), (100, 1, [2, "b"]), (100, 1, [3, "c"])])
        self.assertEqual([r[1:3] for r in c.fetch(rs, 3, 4)], [(105, 0)])
        self.assertEqual(c.fetch(rs, 0, 1), [])
        self.assertEqual(c.fetch(rs, -5, 1), [])
        self.assertEqual([r[1] for r in c.fetch(rs, 2, 99)], [105])
        self.assertEqual([r[1] for r in c.fetch(rs, 2, 0x7FFFFFFF)], [105])  # no overflow
        self.assertEqual([it[1] for it in c.invoke(rs, 7, 5, 1)], [b"\1", b"\1", b"\1", b"\0"])
        self.assertEqual([it[1] for it in c.invoke(rs, 7, 2, 2)], [b"\1", b"\1"])
        self.assertEqual(c.invoke(rs, 4), [])  # clearWarnings writes nothing here
        self.assertEqual(c.invoke(rs, 3), [])
        self.assertFails(2501, c.invoke, rs, 1, 3)
        with self.sqlite() as db:
            self.assertEqual(c.all_rows(rs, 2), db.execute("SELECT id, name FROM t ORDER BY id").fetchall())

    def test_metadata_answers(self):
        c = self.c
        stmt = c.statement(self.conn)
        rs, block = c.query(stmt, "SELECT id, name, price, id + 1 AS calc FROM t")
        self.assertEqual([col["label"] for col in block], ["id", "name", "price", "calc"])
        # INTEGER columns are 64-bit in the embedded engine: BIGINT.
        self.assertEqual([col["type"] for col in block][:3], [-5, 12, 8])
        md = c.one_int(rs, 6)
        self.assertEqual(c.one_int(md, 0), 4)
        self.assertEqual(c.one_string(md, 8), "id")  # column 1 without an argument
        for column, col in enumerate(block, 1):
            self.assertEqual(c.one_string(md, 8, column), col["label"])
            self.assertEqual(c.one_string(md, 9, column), col["name"])
            self.assertEqual(c.one_int(md, 15, column), col["type"])
            self.assertEqual(c.one_int(md, 5, column), col["nullable"])
            self.assertEqual(c.one_string(md, 13, column), col["table"])
        self.assertEqual(c.one_int(md, 5, 4), 2)  # an expression: nullable unknown
        self.assertEqual(c.one_string(md, 13, 1), "t")
        self.assertFails(4001, c.invoke, md, 8, 65537)
        self.assertFails(2503, c.invoke, md, 20)

    def test_long_column_streams(self):
        c = self.c
        stmt = c.statement(self.conn)
        sizes = [0, 1, 4000, 4001, 1000000]
        with self.sqlite() as db:
            db.execute("CREATE TABLE longs (k INTEGER, note LONGVARCHAR, data BLOB)")
            for k, n in enumerate(sizes):
                db.execute("INSERT INTO longs VALUES (?, ?, ?)",
                           (k, "".join(chr(65 + i % 26) for i in range(n)), bytes(i % 256 for i in range(n))))
            db.execute("INSERT INTO longs VALUES (99, NULL, NULL)")
        rs, meta = c.query(stmt, "SELECT k, note, data FROM longs ORDER BY k")
        self.assertEqual([col["type"] for col in meta][1:], [-1, -4])
        with self.sqlite() as db:
            expected = db.execute("SELECT note, data FROM longs ORDER BY k").fetchall()
        for row, (note, blob) in enumerate(expected, 1):
            for column, want in ((2, note), (3, blob)):
                stream = c.one_int(rs, 0, row, column)
                chunks = c.read_stream(stream)
                got = b"".join(chunks)
                if want is None:
                    self.assertEqual(got, b"")
                else:
                    self.assertEqual(got, want.encode() if isinstance(want, str) else want, (row, column))
                    self.assertTrue(all(len(ch) <= 4000 for ch in chunks))
                    self.assertEqual(len(chunks), (len(want) + 3999) // 4000)
                c.delete(stream)
        self.assertFails(8006, c.invoke, rs, 0, 99, 2)   # no such row
        self.assertFails(8005, c.invoke, rs, 0, 1, 1)    # not a long column
        self.assertFails(4001, c.invoke, rs, 0, 1, 65538)
        # A column stream owns its data and outlives its result set.
        stream = c.one_int(rs, 0, 5, 3)
        c.delete(rs)
        self.assertEqual(len(b"".join(c.read_stream(stream))), 1000000)


class Transactions(Base):
    def test_commit_and_rollback_between_two_connections(self):
        c = self.c
        other = Client(self.server.port)
        try:
            conn2 = other.connect("demo")
            s1, s2 = c.statement(self.conn), other.statement(conn2)
            c.invoke(s1, 1, "CREATE TABLE tx (k INTEGER)")
            self.assertEqual(c.one_int(self.conn, 4, 0), 0)
            self.assertEqual(c.one_bool(self.conn, 18), 0)
            c.invoke(s1, 1, "INSERT INTO tx VALUES (1)")
            count = lambda: other.all_rows(other.query(s2, "SELECT count(*) FROM tx")[0])[0][0]
            self.assertEqual(count(), 0)
            c.invoke(self.conn, 6)
            self.assertEqual(count(), 0)
            c.invoke(s1, 1, "INSERT INTO tx VALUES (2)")
            c.invoke(self.conn, 5)
            self.assertEqual(count(), 1)
            with self.sqlite() as db:
                self.assertEqual(db.execute("SELECT k FROM tx").fetchall(), [(2,)])
            # Switching auto-commit back on commits the open transaction.
            c.invoke(s1, 1, "INSERT INTO tx VALUES (3)")
            c.invoke(self.conn, 4, 1)
            self.assertEqual(count(), 2)
        finally:
            other.close()

    def test_busy_conflict_is_answered_at_once(self):
        c = self.c
        other = Client(self.server.port)
        try:
            conn2 = other.connect("demo")
            s1, s2 = c.statement(self.conn), other.statement(conn2)
            c.invoke(s1, 1, "CREATE TABLE busy (k INTEGER)")
            c.invoke(self.conn, 4, 0)
            c.invoke(s1, 1, "INSERT INTO busy VALUES (1)")
            other.invoke(conn2, 4, 0)
            with self.assertRaises(Failure):
                other.invoke(s2, 1, "INSERT INTO busy VALUES (2)")
            # The first connection goes on while the second waits for nothing.
            c.invoke(self.conn, 5)
            other.invoke(conn2, 6)
            self.assertEqual(other.one_int(s2, 1, "INSERT INTO busy VALUES (2)"), 1)
            other.invoke(conn2, 5)
            with self.sqlite() as db:
                self.assertEqual(db.execute("SELECT k FROM busy ORDER BY k").fetchall(), [(1,), (2,)])
        finally:
            other.close()


class Lifetimes(Base):
    def test_deletes_in_any_order(self):
        c = self.c
        stmt = c.statement(self.conn)
        ps = c.one_int(self.conn, 1, "SELECT id, note FROM t WHERE id > ?")
        c.invoke(ps, 24, 1, 0)
        rs, _ = c.query(ps, None, 18)
        md = c.one_int(rs, 6)
        rs2, _ = c.query(stmt, "SELECT id FROM t")
        # A statement run again closes its earlier result set.
        rs3, _ = c.query(stmt, "SELECT name FROM t")
        self.assertFails(8002, c.invoke, rs2, 1, 1, 1)
        self.assertEqual(len(c.fetch(rs3, 1, 1)), 1)
        # Deleting the connection first: everything made from it answers 5501, nothing crashes.
        c.delete(self.conn)
        for obj, method in ((stmt, 3), (ps, 19), (rs, 1), (md, 0), (rs3, 2)):
            self.assertFails(5501, c.invoke, obj, method, *((1, 1) if method == 1 else ()))
        for obj in (md, rs, ps, stmt, rs3, self.conn, 99999):
            c.delete(obj)
        self.assertEqual(c.invoke_items(stmt, 3), [("LIST",), ("EOT", b"")])
        # The connection still serves new objects.
        conn = c.connect("demo")
        self.assertEqual(c.all_rows(c.query(c.statement(conn), "SELECT count(*) FROM t")[0]), [(3,)])

    def test_connection_end_with_everything_open(self):
        other = Client(self.server.port)
        conn = other.connect("demo")
        stmt = other.statement(conn)
        rs, _ = other.query(stmt, "SELECT id, note FROM t")
        other.one_int(rs, 6)
        other.one_int(rs, 0, 1, 2)
        other.one_int(other.one_int(conn, 1, "INSERT INTO t (note) VALUES (?)"), 39, 1, 1)
        other.close()
        # The server goes on serving others.
        self.assertEqual(len(self.c.fetch(self.c.query(self.c.statement(self.conn), "SELECT 1")[0], 1, 1)), 1)


class Callable(Base):
    def test_function_call(self):
        c = self.c
        cs = c.one_int(self.conn, 2, "{?= call abs(?)}")
        self.assertEqual(c.one_int(cs, 40, 1, 4), 0)
        self.assertEqual(c.one_int(cs, 24, 2, -42), 0)
        self.assertEqual(c.one_int(cs, 5), 0)  # statement methods answer on a callable
        self.assertEqual(c.one_bool(cs, 38), 0)  # the call's result is its out parameter
        self.assertEqual(c.one_int(cs, 47, 1), 42)
        self.assertEqual(c.one_string(cs, 43, 1), "42")
        self.assertEqual(c.one_bool(cs, 42), 0)
        self.assertFails(2501, c.invoke, cs, 40, 1)
        self.assertFails(2501, c.invoke, cs, 47)
        self.assertFails(4002, c.invoke, cs, 47, 1, 2, 3, 4)  # more than three: no index
        self.assertFails(4002, c.invoke, cs, 47, 65537)

    def test_bytes_come_whole_or_are_refused(self):
        # A text result read as bytes: up to 32,000 bytes come in one item, whole; more are refused.
        c = self.c

        def call_bytes(n):
            cs = c.one_int(self.conn, 2, "{?= call coalesce(printf('%%.%dc', 'x'), ?)}" % n)
            c.invoke(cs, 40, 1, 12)
            c.invoke(cs, 24, 2, 0)
            c.invoke(cs, 38)
            return cs

        with self.sqlite() as db:
            for n in (1, 255, 256, 4097, 32000):
                (want,) = db.execute("SELECT printf('%%.%dc', 'x')" % n).fetchone()
                items = c.invoke(call_bytes(n), 52, 1)
                self.assertEqual(len(items), 1, n)
                self.assertEqual(items[0][1], want.encode(), n)
        self.assertFails(8004, c.invoke, call_bytes(32001), 52, 1)
        # The replies after that large item are cut into frames of 4,096 bytes as ever.
        rs, _ = c.query(c.statement(self.conn), "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL "
                        "SELECT k + 1 FROM n WHERE k < 300) SELECT printf('%.40c', 'r') FROM n")
        mid = c.next_id
        c.next_id += 1
        c.sock.sendall(jdbcclient.frame(mid, jdbcclient.request("proxy,invoke,%d,1" % rs,
                                                                 jdbcclient.params(300, 1))))
        sizes = []
        joined = b""
        while True:
            got = jdbcclient.read_frame(c.sock, 5)
            self.assertIsNotNone(got)
            self.assertEqual(got[0], mid)
            sizes.append(len(got[1]))
            joined += got[1]
            try:
                items = jdbcclient.Parser(joined).items()
            except jdbcclient.Incomplete:
                continue
            if items[-1][0] == "EOT" and jdbcclient.depth_of(items) == 0:
                break
        self.assertEqual(sum(1 for i in items if i[0] == "ROW"), 300)
        self.assertGreater(len(sizes), 1)
        self.assertLessEqual(max(sizes), 4096)


class Compressed(Base):
    settings = {"CompressionState": 1, "CompressionThreshold": 512}

    def test_chunks_arrive_compressed_and_expand(self):
        c = self.c
        with self.sqlite() as db:
            db.execute("CREATE TABLE z (b BLOB)")
            db.execute("INSERT INTO z VALUES (?)", (b"abcdefgh" * 2000,))
        rs, _ = c.query(c.statement(self.conn), "SELECT b FROM z")
        stream = c.one_int(rs, 0, 1, 1)
        (item,) = c.invoke(stream, 0)
        self.assertEqual(item, ("DATA", b"abcdefgh" * 500, "compressed"))


if __name__ == "__main__":
    unittest.main()
