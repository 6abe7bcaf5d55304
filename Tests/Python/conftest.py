"""What the Python module's tests share: the built command, run as a user runs it, and a small
labelled corpus it makes on the simulated sensor."""

import json
import os
import subprocess

import pytest

COMMAND = os.environ.get("ZELTO_TOUCH", "zelto-touch")


def run_command(*arguments, check=True):
    """The command's run, its output captured; check=True requires success."""
    done = subprocess.run([COMMAND, *map(str, arguments)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"zelto-touch {' '.join(map(str, arguments))} failed: {done.stderr}")
    return done


def command_error(*arguments):
    """The message a failing command prints (its first stderr line) and its exit status."""
    done = run_command(*arguments, check=False)
    assert done.returncode != 0, f"zelto-touch {arguments} succeeded"
    return done.stderr.splitlines()[0], done.returncode


def jsonl_records(*arguments):
    """The command's jsonl lines, parsed."""
    return [json.loads(line) for line in run_command(*arguments).stdout.splitlines()]


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """Three labelled recordings (gaps, resets, varied gestures), the same for every run."""
    folder = tmp_path_factory.mktemp("corpus")
    run_command("synth", "--seed", 11, "--count", 3, "--out", folder)
    return sorted(str(path) for path in folder.glob("*.json"))


@pytest.fixture(scope="session")
def recordings(corpus, tmp_path_factory):
    """The corpus and one more: its first recording with a state write half way through and
    accelerometer samples, appended after the last frame with earlier times, as a container may
    hold them (a replay plays them in time order)."""
    with open(corpus[0]) as file:
        container = json.load(file)
    frames = container["Frames"]
    times = [frame["Timestamp"] for frame in frames]
    middle = times[len(times) // 2]
    frames.append({"Type": "State", "Timestamp": middle, "Key": "Algs.HoldTimeoutMilliseconds", "Value": 250})
    frames += [{"Type": "Metadata", "Timestamp": t + 1, "Key": "Accel", "Value": {"X": 0.5, "Y": -0.25, "Z": -1.0}}
               for t in times[::100]]
    path = tmp_path_factory.mktemp("edited") / "written.json"
    path.write_text(json.dumps(container))
    return corpus + [str(path)]
