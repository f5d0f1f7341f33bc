#!/usr/bin/env python3
"""How many rooms an attacker can try against a relay with its default limits, measured from
outside: probers on one address and on 50 addresses (127.0.x.y: every one a source address of
its own) join as viewers at random PINs (misses) and as camera stations into live rooms (hits),
each as fast as the relay lets it (waiting out every Retry-After, as a patient attacker would).
Prints, as JSON lines, the answered probes per hour for each kind and number of addresses.

    probes.py BIN_DIR [MINUTES]      (MINUTES: default 10; the per-hour figures are scaled)
"""

import http.client
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "probe-relay-token"
LIVE_ROOMS = 400          # stations kept alive, 8 per address as the room cap allows
KEEP_ALIVE_SECONDS = 20   # well inside the default 60 s peer timeout


def log(text):
    print("probes: " + text, file=sys.stderr, flush=True)


class Relay:
    def __init__(self, bin_dir, work):
        self.errors = open(os.path.join(work, "relay.stderr"), "wb")
        self.popen = subprocess.Popen(
            [os.path.join(bin_dir, "nidora-relay"), "--address", "127.0.0.1", "--port", "0",
             "--data-dir", work, "--token", TOKEN],
            stdout=subprocess.PIPE, stderr=self.errors, start_new_session=True)
        for raw in self.popen.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                continue
            if line.get("event") == "listening":
                self.port = line["port"]
                break
        else:
            sys.exit("probes: the relay did not start")
        threading.Thread(target=lambda: [None for _ in self.popen.stdout], daemon=True).start()

    def stop(self):
        self.popen.terminate()
        self.popen.wait(10)


class Client:
    """One source address talking to the relay over a kept-alive connection."""

    def __init__(self, port, address):
        self.port = port
        self.address = address
        self.connection = None

    def call(self, body):
        for _ in range(2):
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30,
                                                                 source_address=(self.address, 0))
                self.connection.request("POST", f"/signal.php?token={TOKEN}", json.dumps(body),
                                        {"Content-Type": "application/json"})
                response = self.connection.getresponse()
                answer = json.loads(response.read() or b"{}")
                return response.status, answer, float(response.getheader("Retry-After") or 0)
            except (OSError, http.client.HTTPException):
                self.connection = None
        return 0, {}, 1.0


def peer_id():
    return "p" + "".join(random.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(15))


def keep_stations_alive(port, rooms, stop):
    """The live rooms' stations: 8 per address, polling now and then as real stations do."""
    stations = []
    for index, room in enumerate(rooms):
        client = Client(port, f"127.0.9.{index // 8 + 1}")
        peer = peer_id()
        status, answer, _ = client.call({"action": "join", "roomId": room, "fromRole": "baby", "fromPeerId": peer})
        if status != 200:
            sys.exit(f"probes: station for a live room refused: {status} {answer}")
        stations.append((client, room, peer))
    while not stop.wait(KEEP_ALIVE_SECONDS):
        for client, room, peer in stations:
            client.call({"action": "poll", "roomId": room, "fromRole": "baby", "fromPeerId": peer, "wait": False})


class Prober(threading.Thread):
    """Probes rooms from one address until told to stop, counting what the relay answered."""

    def __init__(self, port, address, role, targets, stop):
        super().__init__(daemon=True)
        self.client = Client(port, address)
        self.role = role
        self.targets = targets
        self.stop = stop
        self.answered = 0
        self.refused = 0

    def run(self):
        while not self.stop.is_set():
            room = self.targets()
            peer = peer_id()
            status, answer, retry_after = self.client.call(
                {"action": "join", "roomId": room, "fromRole": self.role, "fromPeerId": peer})
            if status == 200:
                self.answered += 1
                self.client.call({"action": "hangup", "roomId": room, "fromRole": self.role, "fromPeerId": peer})
            else:
                self.refused += 1
                self.stop.wait(max(retry_after, 0.2))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="nidora-probes-")
    relay = Relay(bin_dir, work)
    stop = threading.Event()
    live = random.sample(range(1_000_000), LIVE_ROOMS)
    rooms = [f"{pin:06d}" for pin in live]
    live_set = set(live)
    threading.Thread(target=keep_stations_alive, args=(relay.port, rooms, stop), daemon=True).start()
    time.sleep(3)

    def random_miss():
        while True:
            pin = random.randrange(1_000_000)
            if pin not in live_set:
                return f"{pin:06d}"

    def live_rooms_in_turn():
        order = random.sample(rooms, len(rooms))
        position = [0]

        def next_room():
            position[0] = (position[0] + 1) % len(order)
            return order[position[0]]
        return next_room

    groups = []
    for kind, role, subnet, targets in (("viewer", "parent", (1, 2), lambda: random_miss),
                                        ("station", "baby", (3, 4), live_rooms_in_turn)):
        for addresses, net in ((1, subnet[0]), (50, subnet[1])):
            probers = [Prober(relay.port, f"127.0.{net}.{i + 1}", role, targets(), stop) for i in range(addresses)]
            groups.append((kind, addresses, probers))
    log(f"{minutes:g} minutes against {LIVE_ROOMS} live rooms; files in {work}")
    started = time.monotonic()
    for _, _, probers in groups:
        for prober in probers:
            prober.start()
    stop.wait(minutes * 60)
    stop.set()
    elapsed = time.monotonic() - started
    for kind, addresses, probers in groups:
        answered = sum(p.answered for p in probers)
        print(json.dumps({"name": "relay_probes", "kind": kind, "addresses": addresses,
                          "minutes": round(elapsed / 60, 1), "answered": answered,
                          "refused": sum(p.refused for p in probers),
                          "answered_per_hour": round(answered * 3600 / elapsed)}), flush=True)
    relay.stop()


if __name__ == "__main__":
    main()
