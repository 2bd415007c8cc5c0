"""Many clients at once: every request answered exactly once, and a stop under load that leaves
nothing hanging. Every loop is bounded in count and in time."""

import asyncio
import signal
import struct
import time
import unittest

from vrnkclient import HOST, Server, request_frame

CLIENTS = 200
REQUESTS = 1000
WINDOW = 50  # requests in flight per client
REPLY = 12   # one frame holding the connection id


async def read_replies(reader, count):
    """`count` replies of one frame each: (message id, connection id)."""
    data = await reader.readexactly(count * REPLY)
    out = []
    for i in range(count):
        marker, length, mid, kind, size, value = struct.unpack_from(">BHHBhi", data, i * REPLY)
        assert (marker, length, kind, size) == (0xBB, 9, 51, 4), data[i * REPLY:(i + 1) * REPLY]
        out.append((mid, value))
    return out


async def one_client(port, requests, deadline):
    reader, writer = await asyncio.open_connection(HOST, port)
    try:
        seen = []
        connection_id = None
        sent = 0
        while sent < requests and time.monotonic() < deadline:
            batch = min(WINDOW, requests - sent)
            writer.write(b"".join(request_frame("session,connect,3,0", sent + i)
                                  for i in range(batch)))
            await writer.drain()
            for mid, value in await read_replies(reader, batch):
                seen.append(mid)
                connection_id = connection_id or value
                assert value == connection_id
            sent += batch
        return seen, connection_id
    finally:
        writer.close()


async def hammer(port, clients, requests, seconds):
    deadline = time.monotonic() + seconds
    return await asyncio.wait_for(
        asyncio.gather(*(one_client(port, requests, deadline) for _ in range(clients)),
                       return_exceptions=True),
        seconds + 30)


class Load(unittest.TestCase):
    def test_every_request_answered_once(self):
        with Server() as server:
            started = time.monotonic()
            results = asyncio.run(hammer(server.port, CLIENTS, REQUESTS, 60))
            elapsed = time.monotonic() - started
            errors = [r for r in results if isinstance(r, BaseException)]
            self.assertEqual(errors, [])
            ids = set()
            for seen, connection_id in results:
                # Every id once, in the order sent: one reply per request, none lost or doubled.
                self.assertEqual(seen, list(range(REQUESTS)))
                ids.add(connection_id)
            self.assertEqual(len(ids), CLIENTS)
            print("\n%d clients x %d requests in %.2f s" % (CLIENTS, REQUESTS, elapsed))
            self.assertEqual(server.stop(signal.SIGTERM, 15), 0)

    def test_stop_under_load(self):
        with Server() as server:
            async def run():
                load = asyncio.ensure_future(hammer(server.port, 50, 100000, 20))
                await asyncio.sleep(1.0)
                stopped = time.monotonic()
                server.proc.send_signal(signal.SIGINT)
                results = await load
                return results, time.monotonic() - stopped

            results, after_stop = asyncio.run(run())
            # Every client ended: by EOF in the middle of a read, or by a reset.
            for r in results:
                self.assertTrue(isinstance(r, (asyncio.IncompleteReadError, ConnectionError)), repr(r))
            self.assertLess(after_stop, 12)
            self.assertEqual(server.wait(12), 0)


if __name__ == "__main__":
    unittest.main()
