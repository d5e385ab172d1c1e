#!/usr/bin/env python3
"""Measures `morris --web` under hostile clients, over loopback.

Starts the server, opens SLOW connections that send their request head one
byte every two seconds and IDLE ones that send nothing, then times page
loads and moves on fresh connections meanwhile (p50, p99, worst, failures).
Then sends the memory attacks (huge chunked body, huge headers, with and
without the token under --listen, absurd Content-Length values) and reports
each answer, how long it took, and the server's peak resident memory.

    python3 Benchmarks/Web/hostile_clients.py build/bin/morris [--slow 500 --idle 500]
"""

import argparse
import asyncio
import json
import os
import re
import subprocess
import sys
import tempfile
import time


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Server:
    def __init__(self, binary, listen):
        self.dir = tempfile.mkdtemp(prefix="morris-hostile-")
        env = dict(os.environ, XDG_STATE_HOME=self.dir)
        args = [binary, "--web", "--port", "0"] + (["--listen", "127.0.0.1"] if listen else [])
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=env, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/(\?token=([0-9a-f]+))?", line)
        if not found:
            raise SystemExit("no address from the server: " + line)
        self.port = int(found.group(1))
        self.token = found.group(3) or ""
        self.host = f"127.0.0.1:{self.port}"

    def query(self):
        return f"?token={self.token}" if self.token else ""

    def stop(self):
        self.process.terminate()
        self.process.wait()


async def request(server, method, path, body=b"", timeout=10.0):
    """One request on a fresh connection; returns (status, body, seconds)."""
    start = time.perf_counter()
    reader, writer = await asyncio.wait_for(
        asyncio.open_connection("127.0.0.1", server.port), timeout)
    try:
        head = (f"{method} {path} HTTP/1.1\r\nHost: {server.host}\r\nConnection: close\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
        writer.write(head.encode() + body)
        await writer.drain()
        data = await asyncio.wait_for(reader.read(), timeout)
    finally:
        writer.close()
    elapsed = time.perf_counter() - start
    status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    return status, data.split(b"\r\n\r\n", 1)[-1], elapsed


async def slow_client(server, stop, period):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
    except OSError:
        return "refused"
    head = f"GET / HTTP/1.1\r\nHost: {server.host}\r\nX-Slow: " + "a" * 10000
    closed_after = None
    start = time.perf_counter()
    try:
        for byte in head:
            if stop.is_set():
                break
            writer.write(byte.encode())
            await writer.drain()
            try:
                data = await asyncio.wait_for(reader.read(1024), period)
                if not data or data:  # an answer or the end: the server closed it
                    closed_after = time.perf_counter() - start
                    break
            except asyncio.TimeoutError:
                pass
    except (ConnectionError, OSError):
        closed_after = time.perf_counter() - start
    finally:
        writer.close()
    return closed_after


async def idle_client(server, stop):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
    except OSError:
        return "refused"
    start = time.perf_counter()
    try:
        read = asyncio.ensure_future(reader.read(1024))
        stopped = asyncio.ensure_future(stop.wait())
        done, _ = await asyncio.wait({read, stopped}, return_when=asyncio.FIRST_COMPLETED)
        if read in done:
            return time.perf_counter() - start
        read.cancel()
        return None
    except (ConnectionError, OSError):
        return time.perf_counter() - start
    finally:
        writer.close()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


async def timed_traffic(server, rounds):
    """Page loads and moves, one after the other; returns the latencies."""
    q = server.query()
    pages, moves, failures = [], [], 0
    try:
        status, body, _ = await request(server, "POST", "/api/games" + q, b'{"mode":"people"}',
                                        timeout=5)
    except (asyncio.TimeoutError, OSError):
        status = 0
    if status != 201:
        return pages, moves, rounds * 2
    state = json.loads(body)
    for _ in range(rounds):
        try:
            status, _, seconds = await request(server, "GET", "/" + q, timeout=5)
            if status == 200:
                pages.append(seconds)
            else:
                failures += 1
            if not state["legal"]:
                status, body, _ = await request(server, "POST", "/api/games" + q,
                                                b'{"mode":"people"}')
                state = json.loads(body)
            move = json.dumps({"move": state["legal"][0]["move"], "seq": state["seq"]}).encode()
            status, body, seconds = await request(
                server, "POST", f"/api/games/{state['id']}/move" + q, move, timeout=5)
            if status == 200:
                moves.append(seconds)
                state = json.loads(body)["state"]
            else:
                failures += 1
        except (asyncio.TimeoutError, OSError):
            failures += 1
    return pages, moves, failures


def report(name, values):
    if not values:
        print(f"  {name}: none answered")
        return
    print(f"  {name}: n={len(values)} p50={percentile(values, 50) * 1000:.1f} ms "
          f"p99={percentile(values, 99) * 1000:.1f} ms max={max(values) * 1000:.1f} ms")


async def slow_phase(args):
    server = Server(args.binary, args.listen)
    try:
        base_pages, base_moves, base_failures = await timed_traffic(server, args.rounds)
        print(f"without attackers ({'--listen' if args.listen else 'loopback'}):")
        report("page loads", base_pages)
        report("moves", base_moves)
        stop = asyncio.Event()
        attackers = [asyncio.ensure_future(slow_client(server, stop, args.period))
                     for _ in range(args.slow)]
        attackers += [asyncio.ensure_future(idle_client(server, stop)) for _ in range(args.idle)]
        await asyncio.sleep(1.0)
        pages, moves, failures = await timed_traffic(server, args.rounds)
        print(f"with {args.slow} slow and {args.idle} idle connections:")
        report("page loads", pages)
        report("moves", moves)
        print(f"  failed or timed out (5 s): {failures}")
        print(f"  server memory: {rss_mb(server.process.pid):.1f} MB resident")
        await asyncio.sleep(args.linger)
        stop.set()
        closed = await asyncio.gather(*attackers)
        refused = sum(1 for c in closed if c == "refused")
        times = [c for c in closed if isinstance(c, float)]
        print(f"  attackers closed by the server: {len(times)} of {len(closed)}"
              + (f", after {min(times):.1f} to {max(times):.1f} s" if times else "")
              + (f"; {refused} could not connect" if refused else ""))
        print(f"  server peak memory: {peak_rss_mb(server.process.pid):.1f} MB")
    finally:
        server.stop()


async def send_and_answer(server, head, chunks, timeout=30.0):
    """Sends the head then the chunks while reading; returns (status, seconds, sent MB)."""
    start = time.perf_counter()
    reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
    sent = 0
    answer = asyncio.ensure_future(reader.read(200))
    try:
        writer.write(head)
        await writer.drain()
        for chunk in chunks:
            if answer.done():
                break
            writer.write(chunk)
            await writer.drain()
            sent += len(chunk)
        data = await asyncio.wait_for(answer, timeout)
    except (ConnectionError, OSError):
        data = answer.result() if answer.done() and not answer.exception() else b""
    except asyncio.TimeoutError:
        data = b""
    finally:
        writer.close()
    status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    return status, time.perf_counter() - start, sent / 1e6


async def memory_phase(args):
    mb = 1 << 20
    for listen in (False, True):
        server = Server(args.binary, listen)
        q = server.query() if not listen else ""  # under --listen: no token, as an attacker
        print(f"memory attacks ({'--listen, without the token' if listen else 'loopback'}):")
        try:
            block = b"x" * mb
            chunk = b"%x\r\n" % len(block) + block + b"\r\n"
            cases = [
                ("300 MB chunked body",
                 f"POST /api/games{q} HTTP/1.1\r\nHost: {server.host}\r\n"
                 "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n",
                 (chunk for _ in range(300))),
                ("300 MB of headers",
                 f"GET /api/games{q} HTTP/1.1\r\nHost: {server.host}\r\n",
                 (b"".join(b"X-Big-%d: " % i + b"a" * 1000 + b"\r\n" for i in range(1000))
                 for _ in range(300))),
                ("Content-Length 10^20",
                 f"POST /api/games{q} HTTP/1.1\r\nHost: {server.host}\r\n"
                 "Content-Length: 100000000000000000000\r\n\r\n", iter(())),
                ("Content-Length -1",
                 f"POST /api/games{q} HTTP/1.1\r\nHost: {server.host}\r\n"
                 "Content-Length: -1\r\n\r\n", iter(())),
            ]
            for name, head, chunks in cases:
                status, seconds, sent = await send_and_answer(server, head.encode(), chunks)
                print(f"  {name}: answer {status or 'none (closed)'} after {seconds:.2f} s, "
                      f"{sent:.1f} MB sent; peak memory {peak_rss_mb(server.process.pid):.1f} MB")
            if not listen:
                refused, peak = await many_bodies(server, 200, q)
                print(f"  200 bodies of 1 MB held unfinished at once: {refused} refused (503); "
                      f"peak memory {peak:.1f} MB")
        finally:
            server.stop()


async def many_bodies(server, count, q):
    """`count` connections each sending all but the last byte of a 1 MB body,
    then holding it; returns how many were refused and the peak memory."""
    head = (f"POST /api/games{q} HTTP/1.1\r\nHost: {server.host}\r\n"
            "Content-Length: 1000000\r\n\r\n").encode()
    connections = []
    for _ in range(count):
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
        writer.write(head + b" " * 999999)
        connections.append((reader, writer))
    refused = 0
    for reader, writer in connections:
        try:
            await writer.drain()
            data = await asyncio.wait_for(reader.read(200), 0.05)
            refused += data.startswith(b"HTTP/1.1 503")
        except (asyncio.TimeoutError, ConnectionError, OSError):
            pass
    await asyncio.sleep(1.0)
    peak = peak_rss_mb(server.process.pid)
    for _, writer in connections:
        writer.close()
    return refused, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", help="the built morris, e.g. build/bin/morris")
    parser.add_argument("--slow", type=int, default=500)
    parser.add_argument("--idle", type=int, default=500)
    parser.add_argument("--period", type=float, default=2.0, help="seconds between slow bytes")
    parser.add_argument("--rounds", type=int, default=200, help="page loads and moves timed")
    parser.add_argument("--linger", type=float, default=0.0,
                        help="seconds to keep the attackers open after the timing")
    parser.add_argument("--listen", action="store_true", help="serve with --listen 127.0.0.1")
    parser.add_argument("--skip-memory", action="store_true")
    args = parser.parse_args()
    asyncio.run(slow_phase(args))
    if not args.skip_memory:
        asyncio.run(memory_phase(args))


if __name__ == "__main__":
    sys.exit(main())
