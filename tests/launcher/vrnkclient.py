"""A small client of the server's wire protocol, written from docs/protocol.md, and a harness that
starts the real launcher on a free loopback port with a settings file of its own."""

import os
import signal
import socket
import struct
import subprocess
import tempfile
import time

HOST = "127.0.0.1"
MARKER = 0xBB

ERROR, EOT, DATA, STRING, LIST, REQUEST, EXCEPTION = 49, 50, 51, 52, 54, 56, 68


def request_payload(text):
    """A request object: header 56 with length 0, the text as a STRING, an EOT."""
    body = text.encode()
    return bytes([REQUEST, 0, 0, STRING]) + struct.pack(">H", len(body)) + body + bytes([EOT, 0, 0])


def frame(message_id, payload):
    return struct.pack(">BHH", MARKER, len(payload) + 2, message_id & 0xFFFF) + payload


def request_frame(text, message_id=1):
    return frame(message_id, request_payload(text))


class Closed(Exception):
    """The server closed the connection."""


def recv_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise Closed()
        data += chunk
    return data


def read_frame(sock, timeout=5.0):
    """(message id, payload) of the next frame; None when nothing came within `timeout`; Closed at
    the end of the stream."""
    sock.settimeout(timeout)
    try:
        header = recv_exactly(sock, 5)
    except socket.timeout:
        return None
    except ConnectionResetError:
        raise Closed()
    marker, length, message_id = struct.unpack(">BHH", header)
    if marker != MARKER:
        raise ValueError("bad frame marker %#x" % marker)
    return message_id, recv_exactly(sock, length - 2)


class Incomplete(Exception):
    """The payload ends inside an object: the rest comes in the reply's next frame."""


def decode(payload):
    """The objects of a reply payload as tuples: ("DATA", bytes), ("STRING", text), ("LIST",),
    ("EOT", tag), ("EXC",), ("ERR", code, type, message, sql state). An object's header and body
    may travel in different frames: a payload that ends inside an object raises Incomplete."""
    items = []
    i = 0

    def need(at, n):
        if at + n > len(payload):
            raise Incomplete()

    def string_at(at):
        need(at, 3)
        if payload[at] != STRING:
            raise ValueError("expected a STRING at %d" % at)
        (n,) = struct.unpack_from(">H", payload, at + 1)
        need(at + 3, n)
        return payload[at + 3:at + 3 + n].decode("utf-8", "replace"), at + 3 + n

    while i < len(payload):
        need(i, 3)
        kind = payload[i]
        (length,) = struct.unpack_from(">h", payload, i + 1)
        if kind == DATA:
            need(i + 3, length)
            items.append(("DATA", payload[i + 3:i + 3 + length]))
            i += 3 + length
        elif kind == STRING:
            text, i = string_at(i)
            items.append(("STRING", text))
        elif kind == LIST:
            items.append(("LIST",))
            i += 3
        elif kind == EOT:
            need(i + 3, length)
            items.append(("EOT", payload[i + 3:i + 3 + length]))
            i += 3 + length
        elif kind == EXCEPTION:
            need(i + 3, length)
            items.append(("EXC",))
            i += 3 + length
        elif kind == ERROR:
            need(i, 15)
            code, etype = struct.unpack_from(">ii", payload, i + 7)
            message, at = string_at(i + 15)
            state, i = string_at(at)
            items.append(("ERR", code, etype, message, state))
        else:
            raise ValueError("unknown object type %d at %d" % (kind, i))
    return items


def depth_of(items):
    """The LIST and EXCEPTION objects of a reply not yet closed by their EOT."""
    depth = 0
    for item in items:
        if item[0] in ("LIST", "EXC"):
            depth += 1
        elif item[0] == "EOT":
            depth -= 1
    return depth


def complete(items):
    """Whether a reply is whole: a lone DATA, or every LIST / EXCEPTION closed by its EOT."""
    return bool(items) and depth_of(items) <= 0


def int_of(item):
    assert item[0] == "DATA" and len(item[1]) == 4, item
    return struct.unpack(">i", item[1])[0]


class Client:
    def __init__(self, port, timeout=5.0):
        self.sock = socket.create_connection((HOST, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.next_id = 1

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, text, message_id=None):
        if message_id is None:
            message_id = self.next_id
            self.next_id += 1
        self.sock.sendall(request_frame(text, message_id))
        return message_id

    def reply(self, message_id, timeout=5.0):
        """The decoded reply of `message_id`, joined over its frames; None when no frame came."""
        joined = b""
        frames = 0
        while True:
            got = read_frame(self.sock, timeout)
            if got is None:
                if frames == 0:
                    return None
                raise AssertionError("reply cut off after %d frames: %r" % (frames, joined[:64]))
            mid, payload = got
            if mid != message_id:
                raise AssertionError("reply on id %d, expected %d" % (mid, message_id))
            frames += 1
            joined += payload
            try:
                items = decode(joined)
            except Incomplete:
                continue
            if complete(items):
                return items

    def call(self, text, timeout=5.0):
        return self.reply(self.send(text), timeout)

    def no_reply(self, text, wait=0.3):
        """Sends a request that must get no answer: nothing arrives within `wait`."""
        self.send(text)
        return read_frame(self.sock, wait) is None

    def wait_closed(self, timeout):
        """Reads until the server ends the stream; returns the frames seen on the way."""
        deadline = time.monotonic() + timeout
        frames = []
        while time.monotonic() < deadline:
            try:
                got = read_frame(self.sock, max(0.05, deadline - time.monotonic()))
            except Closed:
                return frames
            if got is not None:
                frames.append(got)
        raise AssertionError("the server did not close the connection within %.1f s" % timeout)


def strings(items):
    """The texts of a LIST ... EOT reply."""
    assert items[0] == ("LIST",) and items[-1][0] == "EOT", items
    return [i[1] for i in items[1:-1]]


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def registry_text(settings):
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Varnisk Server\\Parameters]"]
    for name, value in settings.items():
        if isinstance(value, int):
            lines.append('"%s"=dword:%08x' % (name, value))
        else:
            lines.append('"%s"="%s"' % (name, value))
    return "\n".join(lines) + "\n"


LAUNCHER = os.environ.get("VRNK_LAUNCHER", "")


def sanitized_launcher():
    """Whether the launcher was built with a sanitizer runtime."""
    try:
        with open(LAUNCHER, "rb") as f:
            image = f.read()
    except OSError:
        return False
    return any(name in image for name in (b"libasan", b"libtsan", b"libubsan"))


class Server:
    """The real launcher on a loopback port, with a settings file in a temporary directory."""

    def __init__(self, settings=None, args=None, service=False, port=None, pass_fds=(),
                 max_files=None, env=None):
        self.dir = tempfile.TemporaryDirectory(prefix="vrnk-", dir=os.environ.get("VRNK_TEST_TMP"))
        self.port = port or free_port()
        base = {"IPAddress": HOST, "TimestampFormat": 0, "bLogToEvent": 0}
        base.update(settings or {})
        self.registry = os.path.join(self.dir.name, "varnisk.reg")
        with open(self.registry, "w") as f:
            f.write(registry_text(base))
        self.args = ["-port", str(self.port)] if args is None else args
        self.service = service
        self.pass_fds = tuple(pass_fds)
        self.max_files = max_files
        self.extra_env = dict(env or {})
        self.proc = None

    def start(self, wait_ready=True):
        env = dict(os.environ, VRNK_REGISTRY=self.registry)
        env.update(self.extra_env)
        command = [LAUNCHER] + (["--service"] if self.service else []) + self.args
        self.out = open(os.path.join(self.dir.name, "stdout"), "a+")
        self.err = open(os.path.join(self.dir.name, "stderr"), "a+")
        self.proc = subprocess.Popen(command, env=env, stdout=self.out, stderr=self.err,
                                     stdin=subprocess.DEVNULL, cwd=self.dir.name,
                                     pass_fds=self.pass_fds, preexec_fn=self._limits)
        if wait_ready:
            self.wait_ready()
        return self

    def _limits(self):
        if self.max_files:
            import resource
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.max_files, self.max_files))

    def wait_ready(self, timeout=10.0):
        """Console mode: until the server logs "Running." (no connection is used up on the way);
        service mode (its output goes nowhere): until the port takes a connection."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the server ended at start-up (%d): %s" % (self.proc.returncode, self.output()))
            if not self.service:
                if "Running." in self.output():
                    return
                time.sleep(0.05)
                continue
            try:
                socket.create_connection((HOST, self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("the server did not listen within %.0f s" % timeout)

    def wait_output(self, text, timeout=5.0):
        """Whether `text` appears in the server's output within `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            time.sleep(0.05)
        return text in self.output()

    def output(self):
        text = ""
        for f in (self.out, self.err):
            f.flush()
            f.seek(0)
            text += f.read()
        return text

    def stop(self, sig=signal.SIGTERM, timeout=20.0):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.wait(timeout)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the server did not end within %.1f s" % timeout)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        # A sanitizer build reports on the server's stderr: such a report fails the test.
        report = ""
        if getattr(self, "err", None):
            text = self.output()
            for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "WARNING: ThreadSanitizer"):
                at = text.find(marker)
                if at >= 0:
                    report = text[at:at + 4000]
                    break
        for f in (getattr(self, "out", None), getattr(self, "err", None)):
            if f:
                f.close()
        self.dir.cleanup()
        if report:
            raise AssertionError("the server reported:\n" + report)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
