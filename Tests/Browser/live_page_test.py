"""The live page of `demo --serve` in headless Chromium: every event the demo dispatches after the page
connected reaches the page within a second, explained, in the demo's order; the page shows the
sensor's frames as they come. Exit status 77: skipped (no Chromium)."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import cdp  # noqa: E402

# The script the test adds to the page it opened (the page carries no test code of its own).
PROBE = os.path.join(os.path.dirname(__file__), "live_page_probe.js")

SCRIPT = """idle 3000ms
tap volume-up 120ms
idle 600ms
hold play-pause 900ms
idle 600ms
tap play-pause 120ms
idle 600ms
brush volume-down 250ms
idle 800ms
"""


def main(zelto_touch):
    if not cdp.available():
        print("chromium is not installed (Scripts/install-deps.sh installs it)")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "live.script")
        with open(script, "w") as file:
            file.write(SCRIPT)
        demo = subprocess.Popen([zelto_touch, "demo", "--script", script, "--serve", "127.0.0.1:0",
                                 "--record", os.path.join(folder, "live.json")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            announcement = demo.stderr.readline()
            match = re.match(r"Live page: (http://127\.0\.0\.1:\d+/)$", announcement.strip())
            assert match, f"no live page announced: {announcement!r}"
            with cdp.Browser() as browser:
                browser.open(match.group(1))
                assert browser.wait_for("document.getElementById('live-status').textContent.startsWith('live')"), \
                    "the page never connected"
                with open(PROBE) as probe:
                    browser.evaluate(probe.read())
                assert browser.wait_for("JSON.parse(zeltoLiveProbe()).connected"), "the probe never connected"
                output, _ = demo.communicate(timeout=30)
                assert demo.returncode == 0, f"demo failed: {demo.returncode}"
                # The last event and its explanation have had time to arrive by now.
                result = json.loads(browser.wait_for(
                    "(r => JSON.parse(r).explained === JSON.parse(r).total && r)(zeltoLiveProbe())", timeout=5)
                    or "{}")
                frames = browser.evaluate("document.getElementById('live-status').textContent")
        finally:
            if demo.poll() is None:
                demo.kill()
                demo.wait()
    printed = re.findall(r"^\s+\d+\.\d+ s\s+([a-z-]+)", output, re.MULTILINE)
    print("demo printed:", printed)
    print("page:", result, frames)
    # Events dispatched before the page connected come from the server's history: they are in the
    # table but have no latency to speak of.
    after = result.get("events", [])
    assert len(after) >= 5 and printed[len(printed) - len(after):] == after, \
        "the page did not get the demo's events in order"
    assert result["total"] == len(printed), "the page is missing events from before it connected"
    assert result["maxLatencyMs"] < 1000, f"an event took {result['maxLatencyMs']} ms to reach the page"
    assert result["explained"] == result["total"], "an event arrived without its explanation"
    assert result["frames"] > 300, "the page shows too few frames"
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
