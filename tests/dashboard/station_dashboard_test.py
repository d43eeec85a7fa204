#!/usr/bin/env python3
"""The station's dashboard from outside, as an operator's browser and a Prometheus server see it.

A simulated station updates six tablets (three updated, one up to date, one with a newer
release, one pulled out while it is programmed) with --dashboard on a free port.

  --check browser   headless Chromium, driven through its DevTools protocol, loads the page
                    while the station works, waits until every tile shows its end, then reads
                    the DOM: each tile's state and the counts; it saves a screenshot and prints
                    the page's time to its first tile.
  --check metrics   promtool check metrics accepts /metrics, and its figures agree with the
                    station's own summary lines and its last line.

Exit status 77 (a skip) only when the program the check needs (chromium, promtool) is missing;
scripts/install-deps.sh installs both.
"""
import argparse
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
# The tablets and what each must end as: its tile's state and outcome name.
RELEASES = "1.00,1.01,1.02,1.00,1.00,1.00"
PULLED_OUT = 3
SERIALS = "VARN0000,VARN0001,VARN0002,VARN0003,VARN0004,<i>S5</i>"
EXPECTED = {
    "sim-0": ("done", "burn-success"),
    "sim-1": ("left-alone", "up-to-date"),
    "sim-2": ("refused", "tablet-newer"),
    "sim-3": ("failed", "device-lost"),
    "sim-4": ("done", "burn-success"),
    "sim-5": ("done", "burn-success"),
}
COUNTS = {"updated": 3, "failed": 1, "refused": 1, "left-alone": 1}
WAIT = 180  # seconds: a bound only a hang reaches


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Station:
    """VarnBootLoaderCli --watch --json --dashboard 0, its event lines read as they come."""

    def __init__(self, cli, config, work):
        self.events = []
        self.lines = queue.Queue()
        args = [cli, "--config", config, "--simulate", "--sim-count", str(len(EXPECTED)),
                "--sim-release", RELEASES, "--sim-serial", SERIALS,
                "--sim-faulty", str(PULLED_OUT), "--sim-unplug-at-record", "600",
                "--history-file", os.path.join(work, "history.jsonl"),
                "--watch", "--json", "--dashboard", "0"]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE,
                                        stderr=open(os.path.join(work, "station.err"), "w"),
                                        text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.url = None
        deadline = time.monotonic() + WAIT
        while self.url is None and time.monotonic() < deadline:
            event = self.next_event(deadline)
            text = event.get("text", "") if event else ""
            if event and event["event"] == "note" and text.startswith("dashboard at "):
                self.url = text.split()[2]
        if self.url is None:
            fail("the station never said where its dashboard is")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def next_event(self, deadline):
        try:
            line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if line is None:
            fail("the station ended early: " + json.dumps(self.events[-3:]))
        event = json.loads(line)
        self.events.append(event)
        return event

    def summaries(self):
        return [e for e in self.events if e["event"] == "summary"]

    def await_summaries(self):
        deadline = time.monotonic() + WAIT
        while len(self.summaries()) < len(EXPECTED):
            if self.next_event(deadline) is None:
                fail("the station did not end every tablet's update: "
                     + json.dumps(self.summaries()))

    def stop(self):
        """Ctrl-C, then the station's last line."""
        self.process.send_signal(signal.SIGINT)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                fail("the station did not end after Ctrl-C")
            if line is None:
                break
            self.events.append(json.loads(line))
        self.process.wait(timeout=WAIT)
        return [e for e in self.events if e["event"] == "finished"][-1]


def get(url):
    with urllib.request.urlopen(url, timeout=30) as response:
        return response.read().decode("utf-8")


class Browser:
    """Headless Chromium and one page of it, over the DevTools protocol."""

    def __init__(self, chromium, url, work):
        import websocket  # python3-websocket

        profile = os.path.join(work, "profile")
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--remote-debugging-port=0", "--user-data-dir=" + profile,
             "--window-size=1920,1080", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "chromium.err"), "w"),
            start_new_session=True)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                fail("chromium did not start (see chromium.err)")
            time.sleep(0.2)
        port = open(port_file).read().split()[0]
        pages = [t for t in json.loads(get("http://127.0.0.1:%s/json/list" % port))
                 if t["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60)
        self.next_id = 0
        self.call("Page.enable")
        # A 1080p screen, as on a bench.
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.navigate", {"url": url})

    def call(self, method, params=None):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method,
                                     "params": params or {}}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(method + ": " + json.dumps(reply["error"]))
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result["result"].get("value")

    def screenshot(self, path):
        import base64

        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        # Chromium's helper processes outlive its main one for a moment and still write to the
        # profile: the whole process group is ended, and awaited, before the folder goes.
        self.socket.close()
        group = self.process.pid
        os.killpg(group, signal.SIGTERM)
        self.process.wait(timeout=30)
        # A helper left as an unreaped zombie still counts as in the group: the wait has an end.
        deadline = time.monotonic() + 30
        for _ in range(350):
            try:
                os.killpg(group, signal.SIGKILL if time.monotonic() > deadline else 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)


READ_PAGE = """JSON.stringify({
  tiles: Array.from(document.querySelectorAll('article.tile')).map(t => ({
    location: t.dataset.location, state: t.dataset.state, name: t.dataset.name,
    text: t.textContent, markup: t.querySelectorAll('i').length})),
  counts: {
    'updated': document.getElementById('count-updated').textContent,
    'failed': document.getElementById('count-failed').textContent,
    'refused': document.getElementById('count-refused').textContent,
    'left-alone': document.getElementById('count-left-alone').textContent},
  link: document.getElementById('link').dataset.link,
  history: document.querySelectorAll('#history tr').length,
  firstTileMs: document.body.dataset.firstTileMs || null})"""


def page_at_end(page):
    ends = {t["location"]: (t["state"], t["name"]) for t in page["tiles"]}
    counts = {k: int(v) for k, v in page["counts"].items()}
    return ends == EXPECTED and counts == COUNTS


def check_browser(station, chromium, work, screenshot):
    browser = Browser(chromium, station.url, work)
    try:
        # The station is still at work while the page loads and follows it.
        deadline = time.monotonic() + WAIT
        page = None
        while time.monotonic() < deadline:
            value = browser.evaluate(READ_PAGE)
            page = json.loads(value) if value else None
            if page and page_at_end(page) and page["history"] >= len(EXPECTED):
                break
            time.sleep(0.2)
        else:
            fail("the page never showed every tablet's end: " + json.dumps(page, indent=1))
        station.await_summaries()
        for tile in page["tiles"]:
            if tile["markup"] != 0:
                fail("a serial number became markup in tile " + tile["location"])
        if "<i>S5</i>" not in next(t["text"] for t in page["tiles"] if t["location"] == "sim-5"):
            fail("the serial number <i>S5</i> is not shown as text")
        if page["link"] != "live":
            fail("the page does not say it is live: " + page["link"])
        browser.screenshot(screenshot)
        print("tiles: " + ", ".join("%s %s" % (t["location"], t["state"]) for t in page["tiles"]))
        print("time to first tile: %s ms after navigation (screenshot %s)"
              % (page["firstTileMs"], screenshot), flush=True)
    finally:
        browser.close()


def metric_lines(text):
    figures = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            figures[name] = float(value)
    return figures


def check_metrics(station, promtool):
    station.await_summaries()
    text = get(station.url + "metrics")
    check = subprocess.run([promtool, "check", "metrics"], input=text, text=True,
                           capture_output=True)
    if check.returncode != 0:
        fail("promtool check metrics:\n" + check.stdout + check.stderr + "\n" + text)
    figures = metric_lines(text)
    by_name = {}
    for summary in station.summaries():
        by_name[summary["name"]] = by_name.get(summary["name"], 0) + 1
    for name, count in by_name.items():
        key = 'varn_station_updates_total{outcome="%s"}' % name
        if figures.get(key) != count:
            fail("%s is %s, the station's summaries say %d" % (key, figures.get(key), count))
    for location, (state, _) in EXPECTED.items():
        key = 'varn_station_location_state{location="%s",state="%s"}' % (location, state)
        if figures.get(key) != 1:
            fail(key + " is not 1")
    if figures.get("varn_station_update_duration_seconds_count") != by_name.get("burn-success", 0) + 1:
        fail("the duration histogram should hold the three updates and the one pulled out")
    finished = station.stop()
    if figures.get("varn_station_tablets_seen_total") != finished["tablets"]:
        fail("tablets seen %s, the station's last line says %d"
             % (figures.get("varn_station_tablets_seen_total"), finished["tablets"]))
    failed = sum(count for name, count in by_name.items() if name not in ("burn-success", "up-to-date"))
    if failed != finished["failed"]:
        fail("failed %d, the station's last line says %d" % (failed, finished["failed"]))
    print("promtool accepts /metrics; %d tablets, %s" % (finished["tablets"], json.dumps(by_name)))


def check_port_taken(cli, config, work):
    """A port already taken ends the station before any tablet is touched (status 64)."""
    import socket

    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen(1)
    port = taken.getsockname()[1]
    ended = subprocess.run([cli, "--config", config, "--simulate", "--no-history", "--watch",
                            "--dashboard", str(port)], capture_output=True, text=True,
                           timeout=WAIT, cwd=work)
    taken.close()
    if ended.returncode != 64 or "cannot listen" not in ended.stderr or "summary" in ended.stdout:
        fail("a taken port: status %d, %s" % (ended.returncode, ended.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", choices=["browser", "metrics"], required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--screenshot", default="")
    args = parser.parse_args()

    tool = shutil.which("chromium") if args.check == "browser" else shutil.which("promtool")
    if tool is None:
        print("SKIP: %s is not installed (scripts/install-deps.sh installs it: Debian package %s)"
              % ("chromium" if args.check == "browser" else "promtool",
                 "chromium" if args.check == "browser" else "prometheus"), flush=True)
        return SKIP
    if args.check == "browser":
        try:
            import websocket  # noqa: F401
        except ImportError:
            print("SKIP: python3-websocket is not installed (scripts/install-deps.sh installs it)")
            return SKIP

    # A helper process a browser leaves behind does not fail a check that passed.
    with tempfile.TemporaryDirectory(prefix="vbl-dashboard-", ignore_cleanup_errors=True) as work:
        station = Station(args.cli, args.config, work)
        try:
            if args.check == "browser":
                check_browser(station, tool, work,
                              args.screenshot or os.path.join(work, "dashboard.png"))
            else:
                check_metrics(station, tool)
                check_port_taken(args.cli, args.config, work)
        finally:
            if station.process.poll() is None:
                station.process.kill()
                station.process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
