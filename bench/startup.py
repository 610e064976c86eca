#!/usr/bin/env python3
"""Start-up time and memory of the app beside an empty Qt Quick window.

Runs each program several times on the current display (run it under `xvfb-run -a` when there
is none), each with an empty home folder, and prints the median time from exec to the first
frame, the resident memory 3 s after start, and the app's figure over the reference's.

    xvfb-run -a bench/startup.py [--build build/release] [--runs 5]
"""
import argparse, os, select, shutil, signal, statistics, subprocess, sys, tempfile, time


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def one_run(program, trace_env):
    home = tempfile.mkdtemp(prefix="qh-startup-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", QUARNHOLD_STARTUP_TRACE="1")
    env.update(trace_env)
    started = time.monotonic() * 1000.0
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first = None
    deadline = time.monotonic() + 30
    buffer = ""
    try:
        while first is None and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stderr], [], [], 0.5)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            chunk = os.read(proc.stderr.fileno(), 65536).decode(errors="replace")
            if not chunk:
                break
            buffer += chunk
            for line in buffer.splitlines():
                parts = line.split()
                if line.startswith("[startup]") and line.rstrip().endswith("first frame") and len(parts) >= 2:
                    first = float(parts[1]) - started
                    break
        if first is None:
            raise RuntimeError(f"{program} showed no frame:\n{buffer[-2000:]}")
        # Keep reading so the pipe never fills while we wait for the memory figure.
        until = time.monotonic() + 3
        while time.monotonic() < until:
            ready, _, _ = select.select([proc.stderr], [], [], 0.2)
            if ready and not os.read(proc.stderr.fileno(), 65536):
                break
        rss = resident_mib(proc.pid)
        return first, rss
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under xvfb-run -a")
    programs = {"empty window": os.path.join(args.build, "bin", "startup_reference"),
                "quarnhold": os.path.join(args.build, "bin", "quarnhold")}
    results = {}
    for name, program in programs.items():
        times, memory = [], []
        # Alternate would mix caches; a warm-up run per program settles the file cache instead.
        one_run(program, {})
        for _ in range(args.runs):
            t, m = one_run(program, {})
            times.append(t)
            memory.append(m)
        results[name] = (statistics.median(times), statistics.median(memory))
        print(f"{name:13s} first frame {results[name][0]:7.1f} ms   memory after 3 s {results[name][1]:6.1f} MiB")
    (at, am), (rt, rm) = results["quarnhold"], results["empty window"]
    print(f"ratio         first frame {at / rt:7.2f}x     memory {am / rm:6.2f}x")


if __name__ == "__main__":
    main()
