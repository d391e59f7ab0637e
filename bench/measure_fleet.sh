#!/usr/bin/env bash
# A fleet on one broker: READERS kestrova-read processes (200 unless given),
# each on its own simulated reader (a pseudo-terminal) that touches a key
# once a second, all publishing to one Mosquitto of their own on loopback,
# one subscriber on every event topic. After WARMUP seconds it measures for
# SECONDS seconds:
#   - key to subscriber: from the simulator's write of a reply (the moment it
#     says "sent") to the subscriber's line, each event matched to its touch
#     by its reader and its place; median and 99th percentile;
#   - the broker's CPU time over the window, as a share of one core;
#   - each reader's resident memory at the end: median and largest.
# Not a test: the figures depend on the machine. Usage:
#   bash bench/measure_fleet.sh BUILD_DIR [READERS] [SECONDS] [WARMUP]
set -euo pipefail
BUILD=$1
export FLEET_READERS=${2:-200} FLEET_SECONDS=${3:-60} FLEET_WARMUP=${4:-10}
export FLEET_SIM=$BUILD/tools/kestrova-sim FLEET_READ=$BUILD/tools/kestrova-read
export FLEET_MOSQUITTO=$(command -v mosquitto || echo /usr/sbin/mosquitto)
export FLEET_WORK=$(mktemp -d)
trap 'rm -rf "$FLEET_WORK"' EXIT

python3 - <<'PY'
import asyncio, os, signal, socket, statistics, subprocess, time

N = int(os.environ["FLEET_READERS"])
WINDOW = float(os.environ["FLEET_SECONDS"])
WARMUP = float(os.environ["FLEET_WARMUP"])
WORK = os.environ["FLEET_WORK"]
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


async def main():
    port = free_port()
    with open(os.path.join(WORK, "broker.conf"), "w") as conf:
        conf.write(f"listener {port} 127.0.0.1\nallow_anonymous true\nmax_connections -1\n")
        if os.getuid() == 0:
            conf.write("user root\n")
    broker = subprocess.Popen([os.environ["FLEET_MOSQUITTO"], "-c", os.path.join(WORK, "broker.conf")],
                              stderr=subprocess.DEVNULL)
    children = [broker]
    sent = {i: [] for i in range(N)}     # when each simulator wrote a reply
    arrived = {i: [] for i in range(N)}  # when the subscriber got each event
    measuring = False

    async def sim_lines(i, stream):
        while line := await stream.readline():
            if line.startswith(b"kestrova-sim: sent"):
                sent[i].append(time.monotonic())

    async def sub_lines(stream):
        while line := await stream.readline():
            topic = line.split(b" ", 1)[0].decode()
            reader = topic.split("/")[2]
            if reader.startswith("r"):
                arrived[int(reader[1:])].append(time.monotonic())

    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), 0.1).close()
                break
            except OSError:
                await asyncio.sleep(0.05)
        sub = await asyncio.create_subprocess_exec(
            "mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-v", "-t", "kestrova/fleet/+/event",
            stdout=asyncio.subprocess.PIPE)
        children.append(sub)
        tasks = [asyncio.create_task(sub_lines(sub.stdout))]
        await asyncio.sleep(0.5)
        readers = []
        for i in range(N):
            link = os.path.join(WORK, f"r{i}")
            sim = await asyncio.create_subprocess_exec(
                os.environ["FLEET_SIM"], "--link", link, "--interval", "1000", "--repeat", "01-0000016B8E22",
                stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.PIPE)
            children.append(sim)
            tasks.append(asyncio.create_task(sim_lines(i, sim.stderr)))
            while not os.path.islink(link):
                await asyncio.sleep(0.01)
            reader = await asyncio.create_subprocess_exec(
                os.environ["FLEET_READ"], "--com1", link, "--node", "fleet", "--mqtt", f"mqtt://127.0.0.1:{port}",
                stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.DEVNULL)
            children.append(reader)
            readers.append(reader)
        await asyncio.sleep(WARMUP)
        # From here each reader's touches are matched to its events by place:
        # the n-th reply written from now is the n-th event that arrives.
        begin = time.monotonic()
        marks = {i: (len(sent[i]), len(arrived[i])) for i in range(N)}
        cpu_before = cpu_seconds(broker.pid)
        await asyncio.sleep(WINDOW)
        cpu = cpu_seconds(broker.pid) - cpu_before
        elapsed = time.monotonic() - begin
        memory = sorted(rss_kb(r.pid) for r in readers)
        await asyncio.sleep(2)  # the window's last events arrive
        # Every reply a simulator writes is one event (it writes only once a
        # reader woke it), so the k-th reply of a reader is its k-th event.
        # The harness stamps a line when it reads it, so a reply and its
        # event read in one turn of its loop may come out a millisecond
        # apart either way.
        latencies, unmatched = [], 0
        for i in range(N):
            s0 = marks[i][0]
            for k in range(s0, len(sent[i])):
                if sent[i][k] >= begin + WINDOW:
                    break
                if k >= len(arrived[i]):
                    unmatched += 1
                else:
                    latencies.append((arrived[i][k] - sent[i][k]) * 1000)
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
        print(f"{N} readers, one touch a second each, {elapsed:.0f} s measured, {len(latencies)} events"
              f" ({unmatched} touches without an event)")
        print(f"key to subscriber: median {statistics.median(latencies):.1f} ms, 99th percentile {p99:.1f} ms,"
              f" largest {latencies[-1]:.1f} ms")
        print(f"broker CPU: {cpu:.2f} s in {elapsed:.0f} s = {100 * cpu / elapsed:.1f}% of one core")
        print(f"reader resident memory: median {statistics.median(memory) / 1024:.1f} MiB,"
              f" largest {memory[-1] / 1024:.1f} MiB, all {sum(memory) / 1024:.0f} MiB")
    finally:
        for child in reversed(children):
            try:
                child.send_signal(signal.SIGTERM)
            except ProcessLookupError:
                pass
        for child in children:
            if isinstance(child, subprocess.Popen):
                child.wait(10)
            else:
                await asyncio.wait_for(child.wait(), 10)
        for task in tasks:
            task.cancel()


asyncio.run(main())
PY
