#!/usr/bin/env python3
"""A broker that speaks only MQTT 3.1.1, as older brokers still do: a
CONNECT of any other protocol level gets the 3.1.1 refusal "unacceptable
protocol version" (return code 1) and the connection is closed. It takes
every QoS 1 publish, answers subscriptions and pings, and writes each
publish as "TOPIC PAYLOAD" to LOG.

Usage: mqtt311_broker.py PORT_FILE LOG  (the port it listens on goes to
PORT_FILE once it listens on 127.0.0.1)"""
import socket
import sys
import threading


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_packet(conn):
    first = read_exact(conn, 1)[0]
    length, shift = 0, 0
    while True:
        byte = read_exact(conn, 1)[0]
        length |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            break
    return first, read_exact(conn, length)


def serve(conn, log, lock):
    try:
        _, body = read_packet(conn)
        level = body[2 + ((body[0] << 8) | body[1])]
        if level != 4:
            with lock:
                log.write(f"- refused protocol level {level}\n")
                log.flush()
            conn.sendall(b"\x20\x02\x00\x01")
            return
        conn.sendall(b"\x20\x02\x00\x00")
        while True:
            first, body = read_packet(conn)
            kind = first >> 4
            if kind == 3:  # PUBLISH
                qos = (first >> 1) & 3
                end = 2 + ((body[0] << 8) | body[1])
                topic = body[2:end].decode()
                if qos:
                    conn.sendall(b"\x40\x02" + body[end:end + 2])
                    end += 2
                with lock:
                    log.write(f"{topic} {body[end:].decode(errors='replace')}\n")
                    log.flush()
            elif kind == 8:  # SUBSCRIBE
                conn.sendall(b"\x90\x03" + body[0:2] + b"\x01")
            elif kind == 12:  # PINGREQ
                conn.sendall(b"\xd0\x00")
            elif kind == 14:  # DISCONNECT
                return
    except (EOFError, OSError, IndexError):
        pass
    finally:
        conn.close()


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen()
    log = open(sys.argv[2], "a")
    lock = threading.Lock()
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    import os
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
