#!/usr/bin/env python3
"""Where a one-connection send's time goes: the server's part and the client's.

Reads the output of `strace -f -ttt -e trace=sendto,recvfrom -o FILE` of a
program run that sent its messages over one connection. A pipelined message
leaves in one write (its data with the next envelope, the largest writes of
the connection); its cycle runs from that write to the next one. The
server's part of a cycle ends with the last read before the next write,
the client's part is the rest. Prints the parts, and the rate that a client
taking no time at all would reach against this server: its messages over
the server's part alone.

    reply_wait_share.py STRACE_FILE [MIN_BYTES]

MIN_BYTES (default 1024): the least size of a write that carries a message.
"""
import re
import statistics
import sys

CALL = re.compile(r"^\d+ (\d+\.\d+) (sendto|recvfrom)\((\d+),.*= (-?\d+)")


def main():
    path = sys.argv[1]
    least = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    events = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if m:
                events.setdefault(m.group(3), []).append(
                    (float(m.group(1)), m.group(2), int(m.group(4))))
    # The connection: the descriptor with the most message writes.
    fd, ev = max(events.items(),
                 key=lambda kv: sum(1 for _, k, n in kv[1] if k == "sendto" and n >= least))
    writes = [i for i, (_, k, n) in enumerate(ev) if k == "sendto" and n >= least]
    server, client = [], []
    for a, b in zip(writes, writes[1:]):
        reads = [ev[j][0] for j in range(a + 1, b) if ev[j][1] == "recvfrom" and ev[j][2] > 0]
        if not reads:
            continue
        server.append(reads[-1] - ev[a][0])
        client.append(ev[b][0] - reads[-1])
    if not server:
        sys.exit("no pipelined message writes found in " + path)
    total = sum(server) + sum(client)
    print(f"{len(server)} message cycles on one connection (descriptor {fd}), "
          f"{total:.3f} s in all; median cycle {statistics.median(s + c for s, c in zip(server, client)) * 1e3:.3f} ms")
    print(f"server's part (write until its last reply is read): {sum(server) / total * 100:.1f}% "
          f"(median {statistics.median(server) * 1e3:.3f} ms)")
    print(f"client's part (last reply read until the next write): {sum(client) / total * 100:.1f}% "
          f"(median {statistics.median(client) * 1e3:.3f} ms)")
    print(f"a client taking no time at all would reach at most {len(server) / sum(server):.0f} msgs/s "
          f"against this server ({total / sum(server):.2f} x this run's cycles)")


if __name__ == "__main__":
    main()
