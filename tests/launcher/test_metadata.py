"""The database metadata over the real launcher: every fixed answer read once against values
worked out by hand, and the catalog queries over a small schema compared with what Python's
sqlite3 reads from the same file through the engine's pragmas."""

import sqlite3
import unittest

import jdbcclient
from jdbcclient import Failure

SCHEMA = [
    "CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, email TEXT UNIQUE)",
    'CREATE TABLE "order line" (order_no INTEGER NOT NULL, line SMALLINT NOT NULL, '
    "qty NUMERIC(10,2), PRIMARY KEY (order_no, line))",
    "CREATE TABLE orders (no INTEGER PRIMARY KEY, customer INTEGER REFERENCES customer "
    "ON DELETE CASCADE, placed DATETIME)",
    "CREATE TABLE shipment (id INTEGER PRIMARY KEY, order_no INTEGER, line SMALLINT, "
    'FOREIGN KEY (order_no, line) REFERENCES "order line" (order_no, line) ON UPDATE SET NULL)',
    "CREATE TABLE \"a%b_c'd\\e\" (k TEXT PRIMARY KEY) WITHOUT ROWID",
    "CREATE TABLE \"aXbYc'd\\e\" (k TEXT)",
    "CREATE UNIQUE INDEX customer_name ON customer (name DESC, email)",
    "CREATE INDEX orders_placed ON orders (placed)",
    "CREATE VIEW big_orders AS SELECT no, customer FROM orders",
]

BOOL, INT, TEXT = "bool", "int", "text"

# Method number, reply kind, answer: what the embedded engine, as this server opens it, is.
FIXED = [
    (0, BOOL, 1), (1, BOOL, 1), (2, TEXT, ""), (3, TEXT, ""), (4, BOOL, 0), (5, BOOL, 0),
    (6, BOOL, 1), (7, BOOL, 0), (8, BOOL, 0), (9, TEXT, "SQLite"),
    (10, TEXT, sqlite3.sqlite_version), (11, TEXT, "Varnisk Server kernel"), (12, TEXT, "1.0"),
    (13, INT, 1), (14, INT, 0), (15, BOOL, 1), (16, BOOL, 0), (17, BOOL, 0), (18, BOOL, 0),
    (19, BOOL, 0), (20, BOOL, 1), (21, BOOL, 0), (22, BOOL, 0), (23, BOOL, 0), (24, BOOL, 1),
    (25, TEXT, '"'), (29, TEXT, "IFNULL"), (30, TEXT, ""), (31, TEXT, "\\"), (32, TEXT, "$"),
    (33, BOOL, 1), (34, BOOL, int(sqlite3.sqlite_version_info >= (3, 35, 0))), (35, BOOL, 1),
    (36, BOOL, 1), (37, BOOL, 0), (39, BOOL, 1), (40, BOOL, 1), (41, BOOL, 1), (42, BOOL, 1),
    (43, BOOL, 1), (44, BOOL, 1), (45, BOOL, 1), (46, BOOL, 1), (47, BOOL, 0), (48, BOOL, 1),
    (49, BOOL, 1), (50, BOOL, 1), (51, BOOL, 1), (52, BOOL, 0), (53, BOOL, 1), (54, BOOL, 1),
    (55, BOOL, int(sqlite3.sqlite_version_info >= (3, 39, 0))), (56, BOOL, 1),
    (57, TEXT, "schema"), (58, TEXT, "procedure"), (59, TEXT, "database"), (60, BOOL, 1),
    (61, TEXT, "."), (62, BOOL, 0), (63, BOOL, 0), (64, BOOL, 0), (65, BOOL, 0), (66, BOOL, 0),
    (67, BOOL, 1), (68, BOOL, 0), (69, BOOL, 1), (70, BOOL, 1), (71, BOOL, 0), (72, BOOL, 0),
    (73, BOOL, 0), (74, BOOL, 0), (75, BOOL, 0), (76, BOOL, 1), (77, BOOL, 1), (78, BOOL, 1),
    (79, BOOL, 0), (80, BOOL, 1), (81, BOOL, 1), (82, BOOL, 1), (83, BOOL, 1), (84, BOOL, 0),
    (85, BOOL, 1), (86, BOOL, 1), (87, INT, 1000000000), (88, INT, 1000000000), (89, INT, 0),
    (90, INT, 2000), (91, INT, 2000), (92, INT, 2000), (93, INT, 2000), (94, INT, 2000),
    (95, INT, 0), (96, INT, 0), (97, INT, 0), (98, INT, 0), (99, INT, 0), (100, INT, 0),
    (101, INT, 0), (102, BOOL, 1), (103, INT, 0), (104, INT, 0), (105, INT, 0), (106, INT, 64),
    (107, INT, 0), (108, INT, 8), (109, BOOL, 1), (111, BOOL, 1), (112, BOOL, 0), (113, BOOL, 0),
    (114, BOOL, 0), (132, BOOL, 1), (133, BOOL, 0), (134, BOOL, 0),
]

NUMERIC_NAMES = ["ABS", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT", "DEGREES", "EXP",
                 "FLOOR", "LOG", "LOG10", "MOD", "PI", "POWER", "RADIANS", "RAND", "ROUND",
                 "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE"]
STRING_NAMES = ["ASCII", "CHAR", "CONCAT", "DIFFERENCE", "INSERT", "LCASE", "LEFT", "LENGTH",
                "LOCATE", "LTRIM", "REPEAT", "REPLACE", "RIGHT", "RTRIM", "SOUNDEX", "SPACE",
                "SUBSTRING", "UCASE"]


class MetaData(jdbcclient.ServerCase):
    schema = SCHEMA

    def setUp(self):
        super().setUp()
        self.meta = self.c.one_int(self.conn, 9)
        self.ref = sqlite3.connect(self.server.database())

    def tearDown(self):
        self.ref.close()
        super().tearDown()

    def catalog(self, method, *args):
        """(column labels, rows) of a catalog query."""
        items = self.c.invoke(self.meta, method, *args)
        rs = int.from_bytes(items[0][1], "big", signed=True)
        self.assertEqual(items[1][0], "META", items)
        labels = [col["label"] for col in items[1][1]]
        return labels, self.c.all_rows(rs, block=4)

    def test_every_fixed_answer(self):
        for number, kind, expected in FIXED:
            with self.subTest(method=number):
                if kind == BOOL:
                    self.assertEqual(self.c.one_bool(self.meta, number), expected)
                elif kind == INT:
                    self.assertEqual(self.c.one_int(self.meta, number), expected)
                else:
                    self.assertEqual(self.c.one_string(self.meta, number), expected)
        self.assertEqual(self.c.one_bool(self.meta, 38, 4, 12), 0)
        self.assertEqual([self.c.one_bool(self.meta, 110, level) for level in (0, 1, 2, 4, 8)],
                         [0, 0, 0, 0, 1])
        # The function lists name the escape clause's functions the engine has.
        have = {r[0].upper() for r in self.ref.execute("SELECT name FROM pragma_function_list")}
        self.assertEqual(self.c.one_string(self.meta, 27),
                         ",".join(n for n in NUMERIC_NAMES if n in have))
        self.assertEqual(self.c.one_string(self.meta, 28),
                         ",".join(n for n in STRING_NAMES if n in have))
        keywords = self.c.one_string(self.meta, 26).split(",")
        self.assertIn("PRAGMA", keywords)
        self.assertNotIn("SELECT", keywords)

    def test_refusals(self):
        for number, args in [(135, ()), (38, (1,)), (110, ()), (117, ("", "")), (121, ("",) * 3),
                             (129, ("",) * 5)]:
            with self.subTest(method=number):
                with self.assertRaises(Failure) as raised:
                    self.c.invoke(self.meta, number, *args)
                self.assertIn(2503 if number == 135 else 2501, raised.exception.codes)

    def test_tables_match_the_schema_and_patterns_are_bound(self):
        labels, rows = self.catalog(117, "", "", "%")
        self.assertEqual(labels[:5], ["TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE",
                                      "REMARKS"])
        self.assertEqual(len(labels), 10)
        expected = sorted(
            ("VIEW" if t == "view" else "SYSTEM TABLE" if n.startswith("sqlite_") else "TABLE", n)
            for t, n in self.ref.execute(
                "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') "
                "UNION ALL SELECT 'table', 'sqlite_schema'"))
        self.assertEqual([(r[3], r[2]) for r in rows], expected)
        self.assertTrue(all(r[0] == "main" and r[1] is None for r in rows))
        # "%" and "_" are wildcards unless escaped; quotes and backslashes are plain characters.
        for pattern, names in [("a%b_c'd\\\\e", ["a%b_c'd\\e", "aXbYc'd\\e"]),
                               ("a\\%b\\_c'd\\\\e", ["a%b_c'd\\e"]),
                               ("%' OR '1'='1", [])]:
            with self.subTest(pattern=pattern):
                _, rows = self.catalog(117, "", "", pattern, "TABLE")
                self.assertEqual([r[2] for r in rows], names)
        _, rows = self.catalog(117, "", "", "%", "VIEW", "TABLE")
        self.assertEqual(sorted({r[3] for r in rows}), ["TABLE", "VIEW"])
        _, rows = self.catalog(120)
        self.assertEqual([r[0] for r in rows], ["LOCAL TEMPORARY", "SYSTEM TABLE", "TABLE", "VIEW"])

    def test_columns_and_keys_match_the_pragmas(self):
        for table in ["customer", "order line", "orders", "shipment", "big_orders"]:
            with self.subTest(table=table):
                labels, rows = self.catalog(121, "", "", table, "%")
                self.assertEqual(len(labels), 24)
                info = self.ref.execute("SELECT cid, name, \"notnull\", pk FROM pragma_table_info(?)",
                                        (table,)).fetchall()
                self.assertEqual([(r[3], r[16]) for r in rows], [(n, cid + 1) for cid, n, _, _ in info])
                _, keys = self.catalog(126, "", "", table)
                self.assertEqual(sorted((r[3], r[4]) for r in keys),
                                 sorted((n, pk) for _, n, _, pk in info if pk))
                self.assertEqual([r[3] for r in keys], sorted(r[3] for r in keys))
        # Imported keys: one row per column pair, the implicit target resolved to the key.
        for table in ["orders", "shipment"]:
            with self.subTest(imported=table):
                _, rows = self.catalog(127, "", "", table)
                fks = self.ref.execute(
                    'SELECT seq, "table", "from", "to", on_update, on_delete '
                    "FROM pragma_foreign_key_list(?) ORDER BY id, seq", (table,)).fetchall()
                rules = {"CASCADE": 0, "RESTRICT": 1, "SET NULL": 2, "NO ACTION": 3, "SET DEFAULT": 4}
                parent_key = {"customer": "id"}
                self.assertEqual(
                    [(r[2], r[3], r[6], r[7], r[8], r[9], r[10]) for r in rows],
                    [(t, to or parent_key[t], table, frm, seq + 1, rules[u], rules[d])
                     for seq, t, frm, to, u, d in fks])
        _, rows = self.catalog(128, "", "", "order line")
        self.assertEqual([(r[6], r[7], r[8]) for r in rows],
                         [("shipment", "order_no", 1), ("shipment", "line", 2)])
        _, rows = self.catalog(129, "", "", "customer", "", "", "orders")
        self.assertEqual([(r[2], r[3], r[6], r[7]) for r in rows],
                         [("customer", "id", "orders", "customer")])

    def test_index_info_matches_the_pragmas(self):
        _, rows = self.catalog(131, "", "", "customer", False, False)
        expected = []
        for _, name, unique, _, _ in self.ref.execute("PRAGMA index_list(customer)"):
            for seqno, _, column, desc, _, key in self.ref.execute(
                    "SELECT * FROM pragma_index_xinfo(?)", (name,)):
                if key:
                    expected.append((0 if unique else 1, name, seqno + 1, column, "D" if desc else "A"))
        self.assertEqual([(r[3], r[5], r[7], r[8], r[9]) for r in rows], sorted(expected))
        _, rows = self.catalog(131, "", "", "orders", True, False)
        self.assertEqual(rows, [])

    def test_empty_catalogs_have_their_columns(self):
        for number, args, count in [(115, ("", "", "%"), 9), (116, ("", "", "%", "%"), 20),
                                    (118, (), 2), (122, ("", "", "customer", "%"), 8),
                                    (123, ("", "", "%"), 7), (125, ("", "", "customer"), 8)]:
            with self.subTest(method=number):
                labels, rows = self.catalog(number, *args)
                self.assertEqual((len(labels), rows), (count, []))
        labels, rows = self.catalog(130)
        self.assertEqual(len(labels), 18)
        types = [r[1] for r in rows]
        self.assertEqual(types, sorted(types))
        _, rows = self.catalog(124, "", "", "customer", 2, False)
        self.assertEqual([(r[0], r[1], r[7]) for r in rows], [(2, "id", 1)])

    def test_result_sets_outlive_the_metadata_object_and_the_connection(self):
        c = self.c
        items = c.invoke(self.meta, 117, "", "", "%")
        first = int.from_bytes(items[0][1], "big", signed=True)
        items = c.invoke(self.meta, 130)
        second = int.from_bytes(items[0][1], "big", signed=True)
        c.delete(self.meta)
        self.assertTrue(c.all_rows(first))
        c.delete(self.conn)
        self.assertTrue(c.all_rows(second))
        # The metadata proxy of a deleted connection answers nothing; the server goes on.
        conn = c.connect("demo")
        meta = c.one_int(conn, 9)
        c.delete(conn)
        with self.assertRaises(Failure):
            c.invoke(meta, 43)
        self.assertEqual(c.one_int(c.connect("demo"), 9) >= 2000, True)


if __name__ == "__main__":
    unittest.main()
