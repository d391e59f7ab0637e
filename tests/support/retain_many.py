#!/usr/bin/env python3
"""Leaves COUNT retained messages on a broker: PREFIX/01-000000000001 and
on, each PAYLOAD, over one MQTT 3.1.1 connection, and returns once the
broker has them all (its answer to a ping that follows them).

Usage: retain_many.py PORT PREFIX COUNT PAYLOAD
"""
import socket
import struct
import sys

def enc_len(n):
    out = bytearray()
    while True:
        b = n % 128; n //= 128
        out.append(b | (0x80 if n else 0))
        if not n: return bytes(out)

def packet(kind, body):
    return bytes([kind]) + enc_len(len(body)) + body

def s(text):
    b = text.encode(); return struct.pack("!H", len(b)) + b

port, prefix, count, payload = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4].encode()
conn = socket.create_connection(("127.0.0.1", port))
conn.sendall(packet(0x10, s("MQTT") + bytes([4, 2]) + struct.pack("!H", 60) + s("retain-many")))
assert conn.recv(4)[:2] == b"\x20\x02"
buf = bytearray()
for i in range(1, count + 1):
    buf += packet(0x31, s("%s/01-%012x" % (prefix, i)) + payload)
    if len(buf) > 1 << 16:
        conn.sendall(buf); buf.clear()
conn.sendall(buf)
conn.sendall(packet(0xC0, b""))  # PINGREQ: its answer comes after all before it
got = b""
while b"\xd0\x00" not in got:
    got += conn.recv(65536)
conn.sendall(packet(0xE0, b""))
conn.close()
