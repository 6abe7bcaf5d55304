"""A picture of the live page of `demo --serve` as headless Chromium shows it, taken while the demo
runs, once the page has drawn its events: the README's docs/images/inspect-live.png.

usage: python3 Tests/Browser/capture_live_page.py BUILD/Tools/zelto-touch OUT.png"""

import base64
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import cdp  # noqa: E402

# Gestures of every kind early, then a long idle so that the picture is taken mid-session.
SCRIPT = """idle 1500ms
tap volume-up 120ms
idle 600ms
hold play-pause 900ms
idle 600ms
slide volume-down volume-up 1200ms
idle 600ms
brush volume-down 250ms
idle 600ms
tap play-pause 120ms
idle 20s
"""


def main(zelto_touch, out):
    if not cdp.available():
        print("chromium is not installed (Scripts/install-deps.sh installs it)")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "live.script")
        with open(script, "w") as file:
            file.write(SCRIPT)
        demo = subprocess.Popen([zelto_touch, "demo", "--script", script, "--serve", "127.0.0.1:0"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            match = re.match(r"Live page: (http://127\.0\.0\.1:\d+/)$", demo.stderr.readline().strip())
            assert match, "no live page announced"
            with cdp.Browser(width=1400, height=1000) as browser:
                browser.open(match.group(1))
                assert browser.wait_for("document.getElementById('live-status').textContent.startsWith('live')"), \
                    "the page never connected"
                # The last scripted gesture's event in the table, explained, and a moment for the charts.
                assert browser.wait_for("[...document.querySelectorAll('td')].filter(c => c.textContent === 'tap')"
                                        ".length >= 2", timeout=30), "the page never showed the events"
                time.sleep(1.5)
                shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False})
                with open(out, "wb") as file:
                    file.write(base64.b64decode(shot["data"]))
        finally:
            demo.kill()
            demo.wait()
    print("wrote", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
