#!/usr/bin/env python3
"""Start-up time and memory of the app beside an empty Qt Quick window.

Runs each program several times on the current display (run it under `xvfb-run -a` when there
is none) and prints the median time from exec to the first usable page (the person's page drawn
with its content, its transition over so it takes input: the sign-in screens after the splash,
or the workspace with its page), to the first frame (the window's colour), the resident memory
3 s after the last of them, and the app's figures over the reference's. The app is started from an empty home,
and from a used one: a home the newcomer walk (a dev build's test program) made by signing up
and talking to the agent through the real app, copied afresh for each start. The walk runs off
screen, so the used home is measured once as it comes and then after one start of the app on
this display in the home itself (what a person's home holds after a first use: the graphics
driver's compiled shaders, the app's caches). From the used home it is also timed to the first
frame of the signed-in workspace and to the first frame with the workspace's first page made.
The full home is the warmed used home with five years of heavy use written into its store for
the signed-in person (`full_home`, the release build's seeded filler), started once in place
too, then copied afresh for each start like the used one. The full home over the used one is also
read from starts in turns (used, full, used, ...), once back to back and once with another program
started and shown between the two homes' starts (`--between`; by default Qt's own easing-curve
editor, a small program of the same Qt that maps a window): both ratios are printed.

    xvfb-run -a bench/startup.py [--build build/release] [--runs 5] [--walk build/dev/bin/quarnhold_walks]
                                 [--used-home DIR] [--no-reply] [--between "PROGRAM ARGS"]

With nobody signed in the splash gives a stored sign-in 3 s (and holds a minimum time): the empty
home's own share is its first usable page less those waits, as the app marks them. After the used
home, a typed message's way to the reply's first word on screen is timed over the endpoint's own
time, on the agent page alone (`reply_path_bench`) and in the whole app on the used home
(`app_reply_bench`).

The walk needs a session bus (`eval "$(dbus-launch --sh-syntax)"`); without --walk the used
home is skipped when the walk program is missing.
"""
import argparse, glob, os, select, shutil, signal, statistics, subprocess, sys, tempfile, time


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def home_env(home):
    # A runtime folder of its own: in a shared one the single-instance socket of any other
    # running copy of the app would take the start and end this one before its first frame.
    os.makedirs(f"{home}/.run", mode=0o700, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                XDG_CACHE_HOME=f"{home}/.cache", XDG_STATE_HOME=f"{home}/.local/state", XDG_RUNTIME_DIR=f"{home}/.run")


def make_used_home(walk):
    """A home signed up and used through the real app by the newcomer walk."""
    kept = tempfile.mkdtemp(prefix="qh-startup-used-")
    # The walks share one program; the filter runs the newcomer's alone.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QH_WALK_KEEP_HOME=kept, GTEST_FILTER="NewcomerWalk.*")
    env.pop("QH_WALK_SHOTS", None)
    # A file, not a pipe: helpers the app started may outlive the walk and hold a pipe open.
    with tempfile.TemporaryFile(mode="w+") as log:
        done = subprocess.run([walk], env=env, stdout=log, stderr=subprocess.STDOUT, timeout=600)
        log.seek(0)
        output = log.read()
    if done.returncode != 0 or not os.listdir(kept):
        shutil.rmtree(kept, ignore_errors=True)
        raise RuntimeError(f"the walk made no home:\n{output[-3000:]}")
    return kept


def warm_home(program, home):
    """Starts the app once in the home itself, as a person who used it has: the graphics driver
    keeps its compiled shaders in the home's cache (keyed to this computer, its driver and the
    cores it may use), and the app its own caches. Ends 3 s after the workspace's first page."""
    env = home_env(home)
    env["QUARNHOLD_STARTUP_TRACE"] = "1"
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline, buffer, seen = time.monotonic() + 60, "", None
    try:
        while time.monotonic() < deadline:
            if seen is not None and time.monotonic() > seen + 3:
                break
            ready, _, _ = select.select([proc.stderr], [], [], 0.2)
            if ready:
                chunk = os.read(proc.stderr.fileno(), 65536).decode(errors="replace")
                if not chunk:
                    break
                buffer += chunk
                # An older build has no page mark: its workspace frame includes the page.
                if seen is None and ("first page of the workspace" in buffer or "first frame of the workspace" in buffer):
                    seen = time.monotonic()
            elif proc.poll() is not None:
                break
        if seen is None:
            raise RuntimeError(f"{program} never showed the workspace:\n{buffer[-2000:]}")
    finally:
        stop(proc)


def make_full_home(used, filler):
    """The used home with the seeded years written into its store."""
    full = tempfile.mkdtemp(prefix="qh-startup-full-")
    shutil.rmtree(full)
    shutil.copytree(used, full, symlinks=True)
    done = subprocess.run([filler, full], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                          capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        shutil.rmtree(full, ignore_errors=True)
        raise RuntimeError(f"the filler failed:\n{(done.stdout + done.stderr)[-3000:]}")
    return full


def frame_time(line, started, mark):
    """The mark's time after exec; a mark may name its page after a colon ("first usable page: /x")."""
    parts = line.split()
    if not line.startswith("[startup]") or len(parts) < 3:
        return None
    # The app prints the time since its first mark before the name; the reference does not.
    words = parts[3:] if parts[2].startswith("+") else parts[2:]
    what = " ".join(words)
    if what == mark or what.startswith(mark + ":"):
        return float(parts[1]) - started
    return None


def one_run(program, source_home=None, marks=("first frame",), optional=(), last=None):
    """Milliseconds from exec to each mark, and the resident MiB 3 s after the last one seen. A mark
    in `optional` that an older build never prints is NaN once the others are seen, or once the
    mark `last` is (the marks of a wait that a start may not have come before it)."""
    home = tempfile.mkdtemp(prefix="qh-startup-")
    if source_home:
        shutil.rmtree(home)
        shutil.copytree(source_home, home, symlinks=True)
    env = home_env(home)
    env["QUARNHOLD_STARTUP_TRACE"] = "1"
    # The copy just made (329 MiB for the full home) and the last start's deleted home are
    # written back while the next start runs: the start then shares the disk and the kernel's
    # time with them, by more than the homes differ. Written out first, the start is the app's.
    os.sync()
    started = time.monotonic() * 1000.0
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    times = {}
    deadline = time.monotonic() + 60
    buffer = ""
    try:
        required = [m for m in marks if m not in optional]
        # An optional mark gets 5 s after the others before it is left blank.
        grace_until = None
        while len(times) < len(marks) and time.monotonic() < deadline:
            if last is not None and last in times and all(m in times for m in required):
                break
            if grace_until is None and optional and all(m in times for m in required):
                grace_until = time.monotonic() + 5
            if grace_until is not None and time.monotonic() > grace_until:
                break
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
                for mark in marks:
                    if mark not in times and (t := frame_time(line, started, mark)) is not None:
                        times[mark] = t
        if all(m in times for m in required):
            for mark in optional:
                times.setdefault(mark, float("nan"))
        if len(times) < len(marks):
            missing = [m for m in marks if m not in times]
            raise RuntimeError(f"{program} never reached {missing}:\n{buffer[-2000:]}")
        # Keep reading so the pipe never fills while we wait for the memory figure.
        until = time.monotonic() + 3
        while time.monotonic() < until:
            ready, _, _ = select.select([proc.stderr], [], [], 0.2)
            if ready and not os.read(proc.stderr.fileno(), 65536):
                break
        rss = resident_mib(proc.pid)
        return [times[m] for m in marks], rss
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)


def drop_from_page_cache(paths):
    """A library written or copied just now sits in the page cache in whatever pieces the
    writer left, and a start maps those whole around each page it touches; read afresh, every
    build's libraries come in as a start reads them."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def measure(name, program, runs, source_home=None, marks=("first frame",), optional=(), shown=None, last=None):
    """The medians of each mark and of the memory; a mark the build never prints is NaN. `shown`
    names the marks printed (all of them by default); the medians of all are returned, with
    each run's marks."""
    # A warm-up run per program settles the file cache; alternating would mix caches.
    one_run(program, source_home, marks, optional, last)
    times, memory = [], []
    for _ in range(runs):
        t, m = one_run(program, source_home, marks, optional, last)
        times.append(t)
        memory.append(m)
    medians = [statistics.median(column) for column in zip(*times)]
    rss = statistics.median(memory)
    figures = "   ".join(f"{mark} {value:7.1f} ms" for mark, value in zip(marks, medians)
                         if shown is None or mark in shown)
    print(f"{name:24s} {figures}   memory 3 s later {rss:6.1f} MiB", flush=True)
    return medians, rss, times


def start_between(command):
    """Another program started and shown, then stopped: its window mapped (as `xdotool` finds one
    of its process's windows shown, at most 10 s), then half a second more. What it loads and
    draws takes the caches and the cores a start of the app would otherwise find as the start
    before it left them."""
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    except (subprocess.TimeoutExpired, FileNotFoundError):
        pass
    time.sleep(0.5)
    stop(proc)


def in_turns(program, homes, runs, marks, optional=(), last=None, between=None):
    """Each home started once a turn, `runs` turns: the marks of every start, a list per home.
    Blocks of starts minutes apart meet different loads on a shared machine; a ratio of two
    homes is read from starts made side by side. With `between` (a command), that program is
    started and shown after each start of a home, as a person's other programs come between."""
    per_home = [[] for _ in homes]
    for _ in range(runs):
        for i, home in enumerate(homes):
            per_home[i].append(one_run(program, home, marks, optional, last)[0])
            if between:
                start_between(between)
    return per_home


def between_command(args, reference):
    """The program started between two homes' starts: --between, else Qt's own easing-curve
    editor (a small Qt program of the same Qt, which maps a window), else the empty window."""
    if args.between:
        return args.between.split()
    for candidate in ("/usr/lib/qt6/bin/qmleasing",):
        if os.path.exists(candidate):
            return [candidate]
    return [reference]


def own_share(times, usable, waits):
    """The median of each run's first usable page less the waits in that run, each a pair of
    mark columns (a wait the run or the build never marks counts nothing)."""
    shares = []
    for run in times:
        waited = sum(run[end] - run[begin] for begin, end in waits if run[end] - run[begin] == run[end] - run[begin])
        shares.append(run[usable] - waited)
    return statistics.median(shares)


def reply_added(program, args, env=None):
    """The reply path's counters (milliseconds) from one of its benches, or None when it is
    missing or failed."""
    if not os.path.exists(program):
        print(f"no reply figure: {program} is missing (build the release benches)")
        return None
    # The app prints its own lines on standard output: the figures go to a file of their own.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([program, f"--benchmark_out={out.name}", "--benchmark_out_format=json"] + args, env=env,
                              capture_output=True, text=True, timeout=600)
        written = out.read().decode(errors="replace")
    try:
        import json
        run = json.loads(written)["benchmarks"][0]
        if run.get("error_occurred"):
            raise ValueError(run.get("error_message"))
        return {k: run[k] for k in ("added_ms", "total_ms", "endpoint_ms", "return_to_request_ms", "tool_to_request_ms",
                                   "chunk_to_text_ms", "text_to_frame_ms")}
    except (ValueError, KeyError, IndexError) as e:
        print(f"no reply figure from {os.path.basename(program)} ({e}):\n{(done.stdout + done.stderr)[-2000:]}")
        return None


def print_reply(name, legs):
    print(f"{name:24s} added {legs['added_ms']:6.1f} ms (total {legs['total_ms']:6.1f}, the endpoint "
          f"{legs['endpoint_ms']:4.1f}): to the request {legs['return_to_request_ms']:5.1f}, around the tool "
          f"{legs['tool_to_request_ms']:5.1f}, chunk to text {legs['chunk_to_text_ms']:5.1f}, "
          f"text to frame {legs['text_to_frame_ms']:4.1f}", flush=True)


def conditions(args):
    """What a figure depends on, printed with it: the cores (the graphics driver keeps its shader
    cache per set of cores, so a home warmed on others starts slower), the screen, the load."""
    cores = sorted(os.sched_getaffinity(0))
    screen = "?"
    try:
        out = subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=5).stdout
        screen = next((l.split()[1] for l in out.splitlines() if l.strip().startswith("dimensions:")), "?")
    except (OSError, subprocess.SubprocessError):
        pass
    home = args.used_home or f"made now by the newcomer walk ({args.walk or 'build/dev/bin/quarnhold_walks'})"
    return (f"cores {','.join(map(str, cores))}; display {os.environ.get('DISPLAY')} {screen}; "
            f"load {' '.join(f'{x:.1f}' for x in os.getloadavg())}; runs {args.runs}, medians; "
            f"used home {home}, warmed here on these cores before it is measured")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--walk", help="the walks program whose newcomer walk makes the used home")
    parser.add_argument("--empty-only", action="store_true", help="start only from an empty home")
    parser.add_argument("--no-reply", action="store_true", help="leave out the reply path's rows")
    parser.add_argument("--used-home", help="a used home the walk made before (its QH_WALK_KEEP_HOME), copied instead of walking")
    parser.add_argument("--between", help="the program (with its arguments) started between the two homes' starts in turns")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under xvfb-run -a")
    reference = os.path.join(args.build, "bin", "startup_reference")
    app = os.path.join(args.build, "bin", "quarnhold")
    walk = args.walk or os.path.join(here, "..", "build", "dev", "bin", "quarnhold_walks")

    drop_from_page_cache(glob.glob(os.path.join(args.build, "lib", "*.so")))
    print(os.popen("uptime").read().strip(), flush=True)
    print(conditions(args), flush=True)
    # The person's page: drawn with its content and taking input (the sign-in screens after the
    # splash, the workspace with its page); the first frame is the window's colour alone.
    usable = "first usable page"
    (rt,), rm, _ = measure("empty window", reference, args.runs)
    # With nobody signed in the splash gives a stored sign-in its time (3 s) and holds its own
    # minimum; the app's own share of the start is the rest.
    waits = ("sign-in wait begin", "sign-in wait end", "splash minimum begin", "splash minimum end")
    (af, au, *_), am, empty_times = measure("app, empty home", app, args.runs, marks=("first frame", usable) + waits,
                                            optional=(usable,) + waits, shown=("first frame", usable), last=usable)
    ao = own_share(empty_times, 1, ((2, 3), (4, 5)))
    print(f"{'  over the empty window':24s} first usable page {au / rt:7.2f}x   first frame {af / rt:7.2f}x   "
          f"memory {am / rm:6.2f}x", flush=True)
    print(f"{'  its own share':24s} first usable page less the splash's wait {ao:7.1f} ms, "
          f"{ao / rt:5.2f}x the empty window", flush=True)
    if args.empty_only:
        return
    if not args.used_home and not args.walk and not os.path.exists(walk):
        print(f"no used home: {walk} is missing (build the dev tests or give --walk)")
        return
    marks = ("first frame", "first frame of the workspace", "first page of the workspace", usable)
    if args.used_home:
        # A copy: warming it writes the driver's cache into it.
        used = tempfile.mkdtemp(prefix="qh-startup-used-")
        shutil.rmtree(used)
        shutil.copytree(args.used_home, used, symlinks=True)
    else:
        used = make_used_home(walk)
    full = None
    try:
        # The walk ran off screen: the home has never drawn on this display.
        later = ("first page of the workspace", usable)
        measure("app, used home, unwarmed", app, args.runs, used, marks, later)
        warm_home(app, used)
        (uf, uw, up, uu), um, _ = measure("app, used home", app, args.runs, used, marks, later)
        print(f"{'  over the empty window':24s} first usable page {uu / rt:7.2f}x   first frame {uf / rt:7.2f}x   "
              f"workspace {uw / rt:7.2f}x   memory {um / rm:6.2f}x", flush=True)
        # A typed message to the reply's first word on screen, over the endpoint's own time: the
        # agent page alone on a fresh home, and the whole app on (a copy of) the used home.
        if not args.no_reply:
            page = reply_added(os.path.join(args.build, "bin", "reply_path_bench"), [])
            whole = reply_added(os.path.join(args.build, "bin", "app_reply_bench"), ["--home", used])
            if page:
                print_reply("reply, the page alone", page)
            if whole:
                print_reply("reply, whole app, used", whole)
                print(f"{'  over the goal':24s} added {whole['added_ms']:6.1f} ms against 140 ms (the chat's 80-ms "
                      f"flush + 60 ms)" + (f"; the rest of the app adds {whole['added_ms'] - page['added_ms']:+6.1f} ms "
                                           f"to the page alone" if page else ""), flush=True)
        filler = os.path.join(args.build, "bin", "full_home")
        if not os.path.exists(filler):
            print(f"no full home: {filler} is missing (build the release target full_home)")
        else:
            full = make_full_home(used, filler)
            warm_home(app, full)
            (ff, fw, fp, fu), fm, _ = measure("app, full home", app, args.runs, full, marks, later)
            print(f"{'  over the empty window':24s} first usable page {fu / rt:7.2f}x   first frame {ff / rt:7.2f}x   "
                  f"workspace {fw / rt:7.2f}x   memory {fm / rm:6.2f}x", flush=True)
            print(f"{'  over the empty home':24s} first usable page {fu / au:7.2f}x   first frame {ff / af:7.2f}x   "
                  f"memory {fm - am:+6.1f} MiB", flush=True)
            # The used home is the signed-in home without history.
            print(f"{'  over the used home':24s} first usable page {fu / uu:7.2f}x   first frame {ff / uf:7.2f}x   "
                  f"workspace {fw / uw:7.2f}x   first page {fp / up:7.2f}x   memory {fm - um:+6.1f} MiB", flush=True)
            # The same ratio from starts in turns (used, full, used, full, ...): the blocks above
            # are minutes apart, and the machine's load between them moves the ratio by more
            # than the homes differ.
            # Both ways: back to back, and with another program between the two homes, as an
            # outside harness alternates several programs (each start then finds the caches and
            # the cores as another program left them, not as the other home's start did).
            between = between_command(args, reference)
            for label, command in (("  in turns", None), ("  in turns, one between", between)):
                used_turns, full_turns = in_turns(app, [used, full], args.runs, marks, later, between=command)
                ratios = sorted(f[3] / u[3] for u, f in zip(used_turns, full_turns))
                print(f"{label:24s} first usable page over the used home {statistics.median(ratios):5.2f}x "
                      f"(each turn {ratios[0]:.2f}x to {ratios[-1]:.2f}x; used {statistics.median(u[3] for u in used_turns):6.1f} ms, "
                      f"full {statistics.median(f[3] for f in full_turns):6.1f} ms)"
                      + (f"; between them {os.path.basename(command[0])}" if command else ""), flush=True)
            if not args.no_reply:
                full_reply = reply_added(os.path.join(args.build, "bin", "app_reply_bench"), ["--home", full])
                if full_reply:
                    print_reply("reply, whole app, full", full_reply)
    finally:
        shutil.rmtree(used, ignore_errors=True)
        if full:
            shutil.rmtree(full, ignore_errors=True)
    print(os.popen("uptime").read().strip(), flush=True)


if __name__ == "__main__":
    main()
