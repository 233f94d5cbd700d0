#!/usr/bin/env python3
"""delay_proxy.py LISTEN_PORT TARGET_PORT [DELAY_MS]: forwards TCP connections
from 127.0.0.1:LISTEN_PORT to 127.0.0.1:TARGET_PORT and holds every chunk
DELAY_MS (default 20) before passing it on, in each direction, so a loopback
server looks like one across a network (a round trip costs 2 x DELAY_MS).
Order is kept; throughput is not limited. Loopback only. Prints "ready" once
it listens."""
import asyncio
import sys

listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
delay = (float(sys.argv[3]) if len(sys.argv) > 3 else 20.0) / 1000.0


async def pipe(reader, writer):
    loop = asyncio.get_running_loop()
    closed = loop.create_future()

    def later(data):
        if data:
            writer.write(data)
        else:
            if writer.can_write_eof():
                writer.write_eof()
            if not closed.done():
                closed.set_result(None)

    try:
        while True:
            data = await reader.read(65536)
            # Chunks leave in the order they came, each DELAY later.
            loop.call_later(delay, later, data)
            if not data:
                break
    except ConnectionError:
        loop.call_later(delay, later, b"")
    await closed


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer),
                         return_exceptions=True)
    for w in (client_writer, server_writer):
        w.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
