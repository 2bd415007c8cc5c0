"""An outside monitor of the counter block: maps it by name and reads it by its pinned layout.

Usage: perfmon.py <name> <reads>. Prints, for each read, one line of the header fields
(firstSlotOffset slotCount usedSlotMask connections bytesRead bytesWritten heapBytes requests
rowsWritten), then one line per used slot (index bytesRead bytesWritten requests connectionId).
"""
import mmap
import os
import struct
import sys

name, reads = sys.argv[1], int(sys.argv[2])
fd = os.open("/dev/shm/" + name, os.O_RDONLY)
try:
    block = mmap.mmap(fd, 4096, mmap.MAP_SHARED, mmap.PROT_READ)
finally:
    os.close(fd)
for _ in range(reads):
    first, count, mask = struct.unpack_from("<III", block, 0)
    connections, bytes_read, bytes_written, heap, requests = struct.unpack_from("<5I", block, 36)
    (rows,) = struct.unpack_from("<I", block, 64)
    print("header", first, count, mask, connections, bytes_read, bytes_written, heap, requests, rows)
    for i in range(32):
        if mask >> i & 1:
            s_read, s_written, s_requests = struct.unpack_from("<III", block, 68 + 28 * i)
            (conn_id,) = struct.unpack_from("<I", block, 68 + 28 * i + 20)
            print("slot", i, s_read, s_written, s_requests, conn_id)
    sys.stdout.flush()
