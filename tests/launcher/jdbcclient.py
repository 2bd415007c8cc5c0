"""A client of the server's database objects (docs/protocol.md, sections 4 to 7): request
parameters, replies with rows, metadata blocks, warnings and compressed items, and a harness that
runs the real launcher on a working directory of its own with data sources and databases."""

import os
import re
import shutil
import socket
import sqlite3
import struct
import tempfile
import time
import unittest
import zlib

import vrnkclient
from vrnkclient import HOST, frame, read_frame, Closed, Incomplete, depth_of

ERROR, EOT, DATA, STRING, LIST, REQUEST, ROW, ATTRIBUTE, ENTITY, EXCEPTION, COMPRESSED, WARNING = (
    49, 50, 51, 52, 54, 56, 59, 62, 64, 68, 79, 88)

COUNTED = {69, 70, 71, 73, 75, 76, 77, 83}
FIXED = {78: ">q", 80: ">d", 81: ">f", 82: ">i", 84: ">f", 85: ">h", 86: ">b", 87: ">B"}
LONG = {72, 74}


# ------------------------------------------------------------------------------------------------
# Parameters

def s_obj(text):
    b = text.encode() if isinstance(text, str) else text
    return bytes([STRING]) + struct.pack(">H", len(b)) + b


def text_param(index, text):
    return bytes([58, 0, 1, index]) + s_obj(text)


def field_param(index, field_type, body):
    inner = bytes([index, field_type, DATA]) + struct.pack(">H", len(body)) + body + bytes([EOT, 0, 0])
    return bytes([57]) + struct.pack(">H", 4 + len(inner)) + b"TAG{" + inner


def int_param(index, v):
    return field_param(index, 101, struct.pack(">i", v))


def long_param(index, v):
    return field_param(index, 103, struct.pack(">q", v))


def short_param(index, v):
    return field_param(index, 100, struct.pack(">h", v))


def float_param(index, v):
    return field_param(index, 105, struct.pack(">f", v))


def double_param(index, v):
    return field_param(index, 106, struct.pack(">d", v))


def bytes_param(index, b):
    return field_param(index, 0, b)


def params(*args):
    """Parameters from Python values: str text, int int, bytes raw bytes, float double; a tuple
    (kind, value) picks another field type: ("long", v), ("short", v), ("float", v)."""
    out = b""
    for i, a in enumerate(args):
        if isinstance(a, tuple):
            kind, v = a
            out += {"long": long_param, "short": short_param, "float": float_param,
                    "double": double_param, "int": int_param}[kind](i, v)
        elif isinstance(a, bool):
            out += int_param(i, int(a))
        elif isinstance(a, int):
            out += int_param(i, a)
        elif isinstance(a, float):
            out += double_param(i, a)
        elif isinstance(a, (bytes, bytearray)):
            out += bytes_param(i, bytes(a))
        else:
            out += text_param(i, a)
    return out


def request(text, param_bytes=b""):
    return bytes([REQUEST, 0, 0]) + s_obj(text) + param_bytes + bytes([EOT, 0, 0])


# ------------------------------------------------------------------------------------------------
# Replies

class Parser:
    """Decodes a reply's payload into items; compressed items are expanded in order, sharing one
    history as the server's compressor does."""

    def __init__(self, payload):
        self.p = payload
        self.i = 0
        self.history = b""

    def need(self, n):
        if self.i + n > len(self.p):
            raise Incomplete()

    def u8(self):
        self.need(1)
        v = self.p[self.i]
        self.i += 1
        return v

    def unpack(self, fmt):
        n = struct.calcsize(fmt)
        self.need(n)
        (v,) = struct.unpack_from(fmt, self.p, self.i)
        self.i += n
        return v

    def take(self, n):
        self.need(n)
        b = self.p[self.i:self.i + n]
        self.i += n
        return b

    def string(self):
        t = self.u8()
        assert t == STRING, "expected STRING, got %d at %d" % (t, self.i - 1)
        n = self.unpack(">H")
        return self.take(n).decode("utf-8", "replace")

    def value(self):
        code = self.u8()
        column = self.unpack(">H")
        flag = self.u8()
        if flag == 1:
            return Value(code, column, None)
        if code in LONG:
            return Value(code, column, "long")
        if code in FIXED:
            return Value(code, column, self.unpack(FIXED[code]))
        n = self.unpack(">i")
        body = self.take(n)
        return Value(code, column, body if code in (70, 71) else body.decode("utf-8", "replace"))

    def metadata(self):
        n = self.unpack(">h")
        columns = []
        if n == 0:
            if self.i < len(self.p) and self.p[self.i] == LIST:
                self.take(3)
                self.take(3)
            return columns
        assert self.u8() == LIST
        self.take(2)
        for _ in range(n):
            assert self.u8() == ATTRIBUTE
            self.take(2)
            assert self.u8() == LIST
            self.take(2)
            c = {}
            for name in ("autoIncrement", "caseSensitive", "searchable", "currency"):
                c[name] = self.u8()
            c["nullable"] = self.unpack(">h")
            c["signed"] = self.u8()
            c["displaySize"] = self.unpack(">i")
            c["label"] = self.string()
            c["name"] = self.string()
            c["schema"] = self.string()
            c["precision"] = self.unpack(">i")
            c["scale"] = self.unpack(">i")
            c["table"] = self.string()
            c["catalog"] = self.string()
            c["type"] = self.unpack(">h")
            c["typeName"] = self.string()
            for name in ("readOnly", "writable", "definitelyWritable"):
                c[name] = self.u8()
            assert self.u8() == EOT
            self.take(2)
            columns.append(c)
        assert self.u8() == EOT
        self.take(2)
        return columns

    def item(self):
        kind = self.u8()
        if kind == DATA:
            n = self.unpack(">h")
            return ("DATA", self.take(max(n, 0)))
        if kind == COMPRESSED:
            c = self.unpack(">H")
            n = self.unpack(">i")
            raw = self.take(c)
            d = zlib.decompressobj(wbits=-15, zdict=self.history[-32768:]) if self.history else zlib.decompressobj(wbits=-15)
            out = d.decompress(raw) + d.flush()
            assert len(out) == n, (len(out), n)
            self.history += out
            return ("DATA", out, "compressed")
        if kind == STRING:
            self.i -= 1
            return ("STRING", self.string())
        if kind == LIST:
            self.take(2)
            return ("LIST",)
        if kind == EOT:
            n = self.unpack(">H")
            return ("EOT", self.take(n))
        if kind == EXCEPTION:
            n = self.unpack(">H")
            self.take(n)
            return ("EXC",)
        if kind == ERROR:
            self.take(2 + 4)
            code, etype = self.unpack(">i"), self.unpack(">i")
            message = self.string()
            state = self.string()
            return ("ERR", code, etype, message, state)
        if kind == WARNING:
            n = self.unpack(">H")
            self.take(n)
            message, state, native = self.string(), self.string(), self.string()
            assert self.u8() == EOT
            self.take(2)
            return ("WRN", message, state, native)
        if kind == ROW:
            self.take(2)
            row_kind = self.u8()
            number = self.unpack(">i")
            count = self.unpack(">h")
            return ("ROW", row_kind, number, [self.value() for _ in range(count)])
        if kind == ENTITY:
            self.take(2)
            return ("META", self.metadata())
        if 69 <= kind <= 87:  # a bare value (getObject)
            self.i -= 1
            return ("VALUE", self.value())
        raise ValueError("unknown object type %d at %d" % (kind, self.i - 1))

    def items(self):
        out = []
        while self.i < len(self.p):
            out.append(self.item())
        return out


class Value:
    def __init__(self, code, column, v):
        self.code, self.column, self.v = code, column, v

    def __repr__(self):
        return "Value(%d, %d, %r)" % (self.code, self.column, self.v)


class Failure(Exception):
    """An exception reply: the codes of its errors."""

    def __init__(self, errors, items):
        super().__init__(" | ".join(e[3] for e in errors))
        # The error code is in the client text ("Error: PROT2503 ..."); database errors carry
        # their native code too.
        self.codes = []
        for e in errors:
            m = re.search(r"Error: \D*(\d{4})", e[3])
            if m:
                self.codes.append(int(m.group(1)))
            if e[1]:
                self.codes.append(e[1])
        self.errors = errors
        self.items = items


class Client(vrnkclient.Client):
    def __init__(self, port, timeout=10.0):
        super().__init__(port, timeout)
        self.timeout = timeout

    def raw(self, text, param_bytes=b""):
        """Sends one request and returns the decoded items of its whole reply."""
        mid = self.next_id
        self.next_id += 1
        self.sock.sendall(frame(mid, request(text, param_bytes)))
        joined = b""
        while True:
            wait = self.timeout if not joined else 0.5
            got = read_frame(self.sock, wait if joined else self.timeout)
            if got is None:
                if not joined:
                    return None
                items = Parser(joined).items()
                # An exception reply right after the LIST header (the object does not serve any
                # more) carries no closing EOT of the list.
                if depth_of(items) == 1 and items[-1][0] == "EOT":
                    return items
                raise AssertionError("reply cut off: %r" % (items,))
            got_id, payload = got
            assert got_id == mid, (got_id, mid)
            joined += payload
            try:
                items = Parser(joined).items()
            except Incomplete:
                continue
            if items and (depth_of(items) <= 0 and (items[0][0] != "LIST" or items[-1][0] == "EOT")):
                return items

    def new(self, class_name, option=0, param_bytes=b""):
        items = self.raw("proxy,new,%s,%d" % (class_name, option), param_bytes)
        if items[0][0] == "EXC":
            raise Failure([i for i in items if i[0] == "ERR"], items)
        return struct.unpack(">i", items[0][1])[0]

    def invoke_items(self, obj, method, *args):
        items = self.raw("proxy,invoke,%d,%d" % (obj, method), params(*args))
        assert items[0] == ("LIST",), items
        return items

    def invoke(self, obj, method, *args):
        """The items between LIST and EOT; an exception reply raises Failure."""
        items = self.invoke_items(obj, method, *args)
        errors = [i for i in items if i[0] == "ERR"]
        if errors:
            raise Failure(errors, items)
        return items[1:-1]

    def invoke_raw_params(self, obj, method, param_bytes):
        items = self.raw("proxy,invoke,%d,%d" % (obj, method), param_bytes)
        errors = [i for i in items if i[0] == "ERR"]
        if errors:
            raise Failure(errors, items)
        return items[1:-1]

    def delete(self, obj):
        self.send("proxy,delete,%d" % obj)

    # Typed shortcuts
    def one_int(self, obj, method, *args):
        (item,) = self.invoke(obj, method, *args)
        return struct.unpack(">i", item[1])[0]

    def one_bool(self, obj, method, *args):
        (item,) = self.invoke(obj, method, *args)
        assert len(item[1]) == 1, item
        return item[1][0]

    def one_string(self, obj, method, *args):
        (item,) = self.invoke(obj, method, *args)
        assert item[0] == "STRING", item
        return item[1]

    def driver(self):
        return self.new("VOKTADriver")

    def connect(self, name, user="", password=""):
        d = self.driver()
        return self.one_int(d, 0, name, "", "", user, password)

    def statement(self, conn):
        return self.one_int(conn, 0)

    def query(self, stmt, sql, method=0):
        """(result set id, metadata columns) of a query."""
        items = self.invoke(stmt, method, sql) if sql is not None else self.invoke(stmt, method)
        rs = struct.unpack(">i", items[0][1])[0]
        assert items[1][0] == "META", items
        return rs, items[1][1]

    def fetch(self, rs, count, first):
        return [it for it in self.invoke(rs, 1, count, first)]

    def all_rows(self, rs, block=3):
        """Every row's values as Python values, fetched in blocks."""
        rows = []
        first = 1
        for _ in range(100000):
            block_items = self.fetch(rs, block, first)
            for it in block_items:
                if it[1] == 105:
                    return rows
                rows.append(tuple(v.v for v in it[3]))
            first += block
        raise AssertionError("no end of rows")

    def read_stream(self, stream, limit=2000):
        chunks = []
        for _ in range(limit):
            (item,) = self.invoke(stream, 0)
            if not item[1]:
                return chunks
            chunks.append(item[1])
        raise AssertionError("stream did not end")


# ------------------------------------------------------------------------------------------------
# Harness

DSN_SECTIONS = """[demo]
Engine=sqlite
Database=demo.db
Open=1

[locked]
Engine=sqlite
Database=locked.db
User=alice
PasswordHash=%s
"""


class Server(vrnkclient.Server):
    """The launcher copied into a working directory of its own (the server works where its
    program lies), with vrnkdsn.ini and the databases there."""

    def __init__(self, settings=None, password_hash="*", data_dir=""):
        super().__init__(settings)
        self.work = self.dir.name
        launcher = os.path.join(self.work, "vrnksrvr")
        shutil.copy2(vrnkclient.LAUNCHER, launcher)
        self.launcher = launcher
        self.data = os.path.join(self.work, data_dir)
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.work, "vrnkdsn.ini"), "w") as f:
            f.write(DSN_SECTIONS % password_hash)

    def database(self, name="demo.db"):
        return os.path.join(self.data, name)

    def seed(self, statements, name="demo.db"):
        """Runs the statements on a database of the server's, made when it is not there yet."""
        db = sqlite3.connect(self.database(name))
        for sql in statements:
            db.execute(sql)
        db.commit()
        db.close()

    def start(self, wait_ready=True):
        saved = vrnkclient.LAUNCHER
        vrnkclient.LAUNCHER = self.launcher
        try:
            return super().start(wait_ready)
        finally:
            vrnkclient.LAUNCHER = saved


class ServerCase(unittest.TestCase):
    """One launcher for the class, its demo database made from `schema` before it starts; each
    test has a client (self.c) with a connection to "demo" (self.conn)."""

    schema = ()

    @classmethod
    def new_server(cls):
        return Server()

    @classmethod
    def setUpClass(cls):
        cls.server = cls.new_server()
        cls.server.seed(cls.schema)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.server.close()

    def setUp(self):
        self.c = Client(self.server.port)
        self.conn = self.c.connect("demo")

    def tearDown(self):
        self.c.close()
