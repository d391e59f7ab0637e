#!/usr/bin/env python3
"""A TCP relay on loopback that a test can cut: while the file CUT exists,
every connection through it is dropped at once and nothing listens on its
port (a connection is refused), as a line between two buildings that goes
down.

Usage: relay.py LISTEN_PORT TARGET_PORT CUT   (prints "ready" when it listens)
"""
import asyncio
import os
import sys


async def main():
    listen, target, cut = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    links = set()

    async def pipe(reader, writer):
        try:
            while data := await reader.read(65536):
                writer.write(data)
                await writer.drain()
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            writer.transport.abort()

    async def handle(client_reader, client_writer):
        if os.path.exists(cut):
            client_writer.transport.abort()
            return
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.transport.abort()
            return
        link = (client_writer, server_writer)
        links.add(link)
        await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))
        links.discard(link)

    server = await asyncio.start_server(handle, "127.0.0.1", listen)
    print("ready", flush=True)
    while True:
        if os.path.exists(cut):
            for link in list(links):
                for writer in link:
                    writer.transport.abort()
            if server is not None:
                server.close()  # its socket at once; the links are gone
                server = None
        elif server is None:
            server = await asyncio.start_server(handle, "127.0.0.1", listen)
        await asyncio.sleep(0.05)


asyncio.run(main())
