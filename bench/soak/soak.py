#!/usr/bin/env python3
"""A night in fast motion: a relay, a camera station, a recording viewer with short segments, an
armed viewer with motion injected every few minutes, and the desktop window under Xvfb watching
two cameras and recording one. Samples every process's resident memory, threads and open
descriptors every 30 s and prints, as JSON lines, their growth per hour after the warm-up, the
viewers' frame rate and longest stall, alerts delivered of those injected and the recorded
segments' total duration against wall time.

    soak.py BIN_DIR [MINUTES]      (MINUTES: default 10)
"""

import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

SAMPLE_SECONDS = 30
SEGMENT_SECONDS = 20
ARMING_SECONDS = 5
TOKEN = "soak-relay-token"


def log(text):
    print("soak: " + text, file=sys.stderr, flush=True)


def figure(name, **values):
    print(json.dumps({"name": name, **values}), flush=True)


STARTED = []
XVFB = []


class Process:
    """A program of the set-up, its stdout read line by line on a thread of its own."""

    def __init__(self, label, argv, home, env=None, on_line=None):
        self.label = label
        self.lines = queue.Queue()
        self.on_line = on_line
        environment = dict(os.environ)
        environment.update({
            "NIDORA_RELAY_TOKEN": TOKEN,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
        })
        environment.update(env or {})
        self.errors = open(os.path.join(home, label + ".stderr"), "wb")
        self.popen = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
                                      env=environment, start_new_session=True)
        STARTED.append(self)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.popen.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                continue
            if isinstance(line, dict):
                if self.on_line:
                    self.on_line(line)
                self.lines.put(line)

    def write(self, command):
        try:
            self.popen.stdin.write((command + "\n").encode())
            self.popen.stdin.flush()
        except (BrokenPipeError, ValueError):
            log(f"{self.label}: cannot write \"{command}\": it ended")

    def wait_for(self, matches, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if matches(line):
                return line
        return None

    def running(self):
        return self.popen.poll() is None

    def exit_status(self):
        code = self.popen.poll()
        if code is None:
            return "running"
        if code < 0:
            return f"killed by {signal.Signals(-code).name}"
        return f"exit status {code}"

    def stop(self):
        if self.running():
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(15)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()


class Usage:
    """Resident memory (KB), threads and open descriptors of one process over time."""

    def __init__(self, label, pid):
        self.label = label
        self.pid = pid
        self.samples = []  # (seconds since start, rss_kb, threads, fds, rss_anon_kb)

    def sample(self, at):
        try:
            with open(f"/proc/{self.pid}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            rss = int(fields["VmRSS"].split()[0])
            # Mapped files come and go with the page cache under memory pressure; what a leak or
            # a pool grows is anonymous memory.
            anon = int(fields["RssAnon"].split()[0])
            threads = int(fields["Threads"])
            fds = len(os.listdir(f"/proc/{self.pid}/fd"))
        except (OSError, KeyError, ValueError):
            return
        self.samples.append((at, rss, threads, fds, anon))
        log(f"sample {self.label} t={at:.0f}s rss_kb={rss} rss_anon_kb={anon} threads={threads} fds={fds}")


def slope_per_hour(points):
    """Least-squares growth per hour of (seconds, value) points."""
    if len(points) < 2:
        return None
    n = len(points)
    mean_t = sum(t for t, _ in points) / n
    mean_v = sum(v for _, v in points) / n
    spread = sum((t - mean_t) ** 2 for t, _ in points)
    if spread == 0:
        return None
    return sum((t - mean_t) * (v - mean_v) for t, v in points) / spread * 3600


class FrameWatch:
    """A viewer's decoded frames from its state lines: rate and the longest time without a new frame."""

    def __init__(self):
        self.first = None
        self.last = None
        self.last_change = None
        self.longest_stall = 0.0
        self.lock = threading.Lock()

    def seen(self, frames):
        now = time.monotonic()
        with self.lock:
            if self.first is None:
                self.first = (now, frames)
            if self.last is None or frames > self.last[1]:
                if self.last_change is not None:
                    self.longest_stall = max(self.longest_stall, now - self.last_change)
                self.last_change = now
                self.last = (now, frames)

    def fps(self):
        with self.lock:
            if self.first is None or self.last is None or self.last[0] <= self.first[0]:
                return None
            return (self.last[1] - self.first[1]) / (self.last[0] - self.first[0])

    def stall(self):
        with self.lock:
            ongoing = time.monotonic() - self.last_change if self.last_change else 0.0
            return max(self.longest_stall, ongoing)


def free_display():
    """An Xvfb of our own; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    XVFB.append(xvfb)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def segment_seconds(folder):
    total = 0.0
    files = 0
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(".mp4"):
                continue
            files += 1
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    os.path.join(root, name)], capture_output=True, text=True)
            try:
                total += float(probe.stdout.strip())
            except ValueError:
                log(f"{name}: no duration ({probe.stderr.strip()})")
    return files, total


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    duration = minutes * 60
    warm_up = min(300.0, duration / 4)
    motion_every = 300.0 if minutes >= 30 else max(60.0, duration / 5)
    cli = os.path.join(bin_dir, "nidora-cli")
    window_program = os.path.join(bin_dir, "nidora")
    work = tempfile.mkdtemp(prefix="nidora-soak-")
    log(f"{minutes:g} minutes, warm-up {warm_up:.0f} s, motion every {motion_every:.0f} s; files in {work}")

    def home(label):
        path = os.path.join(work, label)
        os.makedirs(path, exist_ok=True)
        return path

    relay = Process("relay", [os.path.join(bin_dir, "nidora-relay"), "--address", "127.0.0.1", "--port", "0",
                              "--data-dir", home("relay-data"), "--guess-exempt-loopback"], home("relay"))
    listening = relay.wait_for(lambda line: line.get("event") == "listening", 30)
    if not listening:
        sys.exit("soak: the relay did not start")
    relay_url = f"http://127.0.0.1:{listening['port']}/signal.php"
    pushes = []
    relay.on_line = lambda line: pushes.append(line) if line.get("event") == "push" else None
    common = ["--relay", relay_url, "--ice-address", "127.0.0.1", "--no-sound-output"]

    camera_alerts = []
    camera = Process("camera", [cli, "camera", "--open", "--source", "test", "--motion-warm-up", "0", "--motion-cooldown", "1",
                                "--motion-hold", "1.5"] + common, home("camera"),
                     on_line=lambda line: camera_alerts.append(line.get("alertReason")) if line.get("alert") else None)
    hall = Process("camera2", [cli, "camera", "--open", "--source", "test"] + common, home("camera2"))
    pins = []
    for station in (camera, hall):
        line = station.wait_for(lambda l: len(l.get("pin", "")) == 6, 60)
        if not line:
            sys.exit(f"soak: {station.label} printed no PIN")
        pins.append(line["pin"])

    recording_frames = FrameWatch()
    recording_state = {}

    def on_recording_line(line):
        if "framesDecoded" in line:
            recording_frames.seen(line["framesDecoded"])
        recording_state.update(line.get("recording", {}))

    recorder = Process("recording_viewer", [cli, "viewer", "--pin", pins[0], "--segment-length", str(SEGMENT_SECONDS)]
                       + common, home("recording_viewer"), on_line=on_recording_line)

    armed_frames = FrameWatch()
    alerts = {"delivered": 0, "active": False}
    armed_viewer = None

    def on_armed_line(line):
        if "framesDecoded" in line:
            armed_frames.seen(line["framesDecoded"])
        if line.get("alert") and not alerts["active"]:
            alerts["delivered"] += 1
            armed_viewer.write("dismiss")
        alerts["active"] = bool(line.get("alert"))

    armed_viewer = Process("armed_viewer", [cli, "viewer", "--pin", pins[0], "--arming-seconds", str(ARMING_SECONDS)]
                           + common, home("armed_viewer"), on_line=on_armed_line)

    window_folder = os.path.join(work, "window-recordings")
    window = None
    if os.access(window_program, os.X_OK):
        _, display = free_display()
        window = Process("window", [window_program, "--pin", pins[0], "--pin", pins[1], "--record", window_folder]
                         + common, home("window"), env={"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
    else:
        log("no desktop program in this build: the window is left out")

    for viewer in (recorder, armed_viewer):
        if not viewer.wait_for(lambda l: l.get("status") == "connected", 60):
            sys.exit(f"soak: {viewer.label} did not connect")
    record_folder = os.path.join(work, "recordings")
    recorder.write(f"record start {record_folder}")
    armed_viewer.write("arm")
    recording_started = time.monotonic()

    processes = [p for p in (relay, camera, hall, recorder, armed_viewer, window) if p]
    usages = [Usage(p.label, p.popen.pid) for p in processes]
    start = time.monotonic()
    next_sample = start
    # The first alert starts what only alerts use (the push report's network thread, ...): inside
    # the warm-up, so what is measured after it is growth and not first use.
    next_motion = start + warm_up / 2
    injected = 0
    while time.monotonic() - start < duration:
        now = time.monotonic()
        if now >= next_sample:
            for usage in usages:
                usage.sample(now - start)
            next_sample += SAMPLE_SECONDS
        if now >= next_motion:
            injected += 1
            reported = len(camera_alerts)
            camera.write("motion on")
            deadline = time.monotonic() + 30
            while len(camera_alerts) == reported and time.monotonic() < deadline:
                time.sleep(0.2)
            camera.write("motion off")
            next_motion += motion_every
        dead = [p for p in processes if not p.running()]
        if dead:
            log("ended early: " + ", ".join(f"{p.label} ({p.exit_status()})" for p in dead))
            break
        time.sleep(0.5)
    elapsed = time.monotonic() - start

    recorder.write("record stop")
    deadline = time.monotonic() + 30
    while recording_state.get("active") and time.monotonic() < deadline:
        time.sleep(0.2)
    recorded_wall = time.monotonic() - recording_started

    for usage in usages:
        after = [s for s in usage.samples if s[0] >= warm_up]
        if not after:
            continue
        per_hour = {key: slope_per_hour([(s[0], s[i]) for s in after]) for i, key in ((1, "rss_kb"), (2, "threads"), (3, "fds"), (4, "rss_anon_kb"))}
        figure("soak_process", process=usage.label, minutes=round(elapsed / 60, 1), warm_up_s=warm_up,
               samples=len(after),
               rss_kb_start=after[0][1], rss_kb_end=after[-1][1], rss_kb_per_hour=round(per_hour["rss_kb"] or 0, 1),
               rss_anon_kb_start=after[0][4], rss_anon_kb_end=after[-1][4],
               rss_anon_kb_per_hour=round(per_hour["rss_anon_kb"] or 0, 1),
               threads_start=after[0][2], threads_end=after[-1][2], threads_per_hour=round(per_hour["threads"] or 0, 2),
               fds_start=after[0][3], fds_end=after[-1][3], fds_per_hour=round(per_hour["fds"] or 0, 2))
    for label, frames in (("recording_viewer", recording_frames), ("armed_viewer", armed_frames)):
        fps = frames.fps()
        figure("soak_frames", process=label, fps=round(fps, 2) if fps else None, longest_stall_s=round(frames.stall(), 1))
    figure("soak_alerts", injected=injected, delivered=alerts["delivered"], pushes_logged=len(pushes))
    files, seconds = segment_seconds(record_folder)
    figure("soak_segments", process="recording_viewer", files=files, recorded_s=round(seconds, 1),
           wall_s=round(recorded_wall, 1))
    if window:
        window_files, window_seconds = segment_seconds(window_folder)
        figure("soak_segments", process="window", files=window_files, recorded_s=round(window_seconds, 1),
               wall_s=round(elapsed, 1))



def stop_on_signal(number, _frame):
    raise SystemExit(128 + number)


if __name__ == "__main__":
    # A background job ignores SIGINT: SIGTERM and SIGINT alike stop everything started.
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    try:
        main()
    finally:
        for started in reversed(STARTED):
            started.stop()
        for xvfb in XVFB:
            xvfb.terminate()
            xvfb.wait()
