#!/usr/bin/env python3
"""Wall and CPU seconds of every test CTest would run (shards, own-process
tests), for finding the test phase's critical path and the tests that only
wait: a test whose CPU is far below its wall holds a slot without using a
processor.

    Tools/BuildStats/shard-times.py [BUILD_DIR] [JOBS] [-- CTEST ARGS...]

Runs the tests JOBS at a time (default 2, whatever slots each would take in
CTest), longest first as CTest does, with
each test's environment, folder and time-out, and prints one line per test:
wall, CPU (user + system of the test and its children), CPU/wall, name.
Extra arguments select the tests as for `ctest` (e.g. -LE long, -R EndToEnd).
With XML_DIR set, each test's GoogleTest report goes to XML_DIR/<test>.xml,
for the times of the single tests inside a shard.
"""
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def environment(props):
    env = dict(os.environ)
    for p in props:
        if p["name"] == "ENVIRONMENT":
            for item in p["value"]:
                key, _, value = item.partition("=")
                env[key] = value
        elif p["name"] == "ENVIRONMENT_MODIFICATION":
            for item in p["value"]:
                key, _, rest = item.partition("=")
                op, _, value = rest.partition(":")
                if op == "set":
                    env[key] = value
                elif op == "unset":
                    env.pop(key, None)
    return env


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    build = args[0] if args else "build"
    jobs = int(args[1]) if len(args) > 1 else 2
    listing = subprocess.run(["ctest", "--show-only=json-v1", *extra], cwd=build,
                             capture_output=True, text=True, check=True).stdout
    tests = json.loads(listing)["tests"]

    def prop(test, name, default=None):
        for p in test.get("properties", []):
            if p["name"] == name:
                return p["value"]
        return default

    tests.sort(key=lambda t: -float(prop(t, "COST", 0) or 0))

    # Popen.wait would reap the child and lose its resource use: wait4
    # reaps it here, with the CPU of the test and its children.
    def run(test):
        props = test.get("properties", [])
        # CTest's default folder is the one the test was added in: a test
        # executable's own folder; the build's for a command from outside.
        program = os.path.abspath(test["command"][0])
        inside = program.startswith(os.path.abspath(build) + os.sep)
        cwd = prop(test, "WORKING_DIRECTORY", os.path.dirname(program) if inside else build)
        timeout = float(prop(test, "TIMEOUT", 300) or 300)
        start = time.monotonic()
        env = environment(props)
        if os.environ.get("XML_DIR"):
            env["GTEST_OUTPUT"] = "xml:" + os.path.join(os.environ["XML_DIR"],
                                                        test["name"].replace("/", "_") + ".xml")
        proc = subprocess.Popen(test["command"], cwd=cwd, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = start + timeout
        status = "ok"
        while True:
            pid, code, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                status = "timeout"
            time.sleep(0.05)
        proc.returncode = code
        wall = time.monotonic() - start
        cpu = usage.ru_utime + usage.ru_stime
        if status == "ok" and code != 0:
            status = "FAILED"
        print(f"{wall:8.1f} {cpu:8.1f} {cpu / wall if wall else 0:6.2f}  {test['name']}  {status}", flush=True)
        return wall, cpu

    print(f"{'wall-s':>8} {'cpu-s':>8} {'cpu/w':>6}  test", flush=True)
    begin = time.monotonic()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run, tests))
    total_wall = sum(r[0] for r in results)
    total_cpu = sum(r[1] for r in results)
    print(f"phase wall {time.monotonic() - begin:.1f} s with {jobs} at a time; "
          f"sum of test walls {total_wall:.1f} s, CPU {total_cpu:.1f} s", flush=True)


if __name__ == "__main__":
    main()
