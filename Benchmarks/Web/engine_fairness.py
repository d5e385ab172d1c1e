#!/usr/bin/env python3
"""Measures how long a short think waits while long ones run on `morris --web`.

Starts the server, starts LONG games of the computer against itself thinking
15 s a move, then, TRIES times, a new game against the computer thinking
50 ms: plays one move there and times the computer's reply (polling the
game's state every 10 ms).

    python3 Benchmarks/Web/engine_fairness.py build/bin/morris [--long 6 --tries 5]
"""

import argparse
import json
import os
import re
import subprocess
import tempfile
import time
import urllib.request


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--long", type=int, default=6)
    parser.add_argument("--long-ms", type=int, default=15000)
    parser.add_argument("--tries", type=int, default=5)
    args = parser.parse_args()

    env = dict(os.environ, XDG_STATE_HOME=tempfile.mkdtemp(prefix="morris-fairness-"))
    server = subprocess.Popen([args.binary, "--web", "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", server.stdout.readline())
        base = f"http://127.0.0.1:{found.group(1)}"

        def call(method, path, body=None):
            data = json.dumps(body).encode() if body is not None else None
            request = urllib.request.Request(base + path, data=data, method=method,
                                             headers={"Content-Type": "application/json"})
            with urllib.request.urlopen(request, timeout=120) as answer:
                return json.loads(answer.read())

        for _ in range(args.long):
            call("POST", "/api/games", {"mode": "watch", "level": 10, "thinkMs": args.long_ms})
        time.sleep(0.5)
        waits = []
        for _ in range(args.tries):
            game = call("POST", "/api/games", {"mode": "computer", "level": 10, "thinkMs": 50})
            moved = call("POST", f"/api/games/{game['id']}/move",
                         {"move": game["legal"][0]["move"], "seq": game["seq"]})
            start = time.perf_counter()
            state = moved["state"]
            while len(state["moves"]) < 2:
                time.sleep(0.01)
                state = call("GET", f"/api/games/{game['id']}")
            waits.append(time.perf_counter() - start)
        print(f"{args.long} games thinking {args.long_ms} ms a move; replies of 50 ms thinks: "
              + ", ".join(f"{w * 1000:.0f} ms" for w in waits))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
