"""Mistakes raise Python exceptions carrying the command's own messages."""

import subprocess
import sys

import pytest

import zeltotouch
from conftest import command_error


@pytest.mark.parametrize("settings,assignment", [
    ({"Algs.HoldTimeout": 3}, "Algs.HoldTimeout=3"),
    ({"Algs.HoldTimeoutMilliseconds": -3}, "Algs.HoldTimeoutMilliseconds=-3"),
    ({"Algs.EnableTapSuppression": 2}, "Algs.EnableTapSuppression=2"),
    ({"Algs.ActivationThreshold": float("nan")}, "Algs.ActivationThreshold=nan"),
    ({"Algs.ActivationThreshold": "yes"}, "Algs.ActivationThreshold=yes"),
    (["Algs.HoldTimeoutMilliseconds"], "Algs.HoldTimeoutMilliseconds"),
])
def test_a_bad_setting_is_refused_with_the_commands_message(corpus, settings, assignment):
    printed, status = command_error("replay", "--fast", "--set", assignment, corpus[0])
    with pytest.raises(ValueError) as refused:
        zeltotouch.replay(corpus[0], settings=settings)
    assert status == 2
    assert printed == "--set: " + str(refused.value)


def test_a_setting_of_another_type_is_a_type_error(corpus):
    with pytest.raises(TypeError, match="Algs.HoldTimeoutMilliseconds"):
        zeltotouch.replay(corpus[0], settings={"Algs.HoldTimeoutMilliseconds": [300]})


@pytest.fixture
def unreadable(tmp_path, corpus):
    """Paths that name no readable recording, and the exception each raises."""
    with open(corpus[0], "rb") as whole:
        cut = tmp_path / "cut.json"  # a copy that stopped half way
        cut.write_bytes(whole.read()[:20000])
    not_json = tmp_path / "notes.json"
    not_json.write_text("{\"Version\": 2, \"Frames\": [")
    not_a_container = tmp_path / "list.json"
    not_a_container.write_text("[1, 2, 3]")
    return [(tmp_path / "missing.json", OSError), (tmp_path, OSError), (not_json, RuntimeError),
            (not_a_container, RuntimeError), (cut, RuntimeError)]


def test_an_unreadable_recording_raises_the_commands_message(unreadable):
    for path, kind in unreadable:
        printed, status = command_error("replay", "--fast", path)
        assert status == 1
        for attempt in (lambda: zeltotouch.read(path), lambda: zeltotouch.replay(path)):
            with pytest.raises(kind) as refused:
                attempt()
            assert str(refused.value) == printed


def test_a_file_over_the_size_limit_is_refused_as_the_command_refuses_it(corpus):
    printed, _ = command_error("info", "--max-size", "1000", corpus[0])
    with pytest.raises(OSError) as refused:
        zeltotouch.read(corpus[0], max_size=1000)
    assert str(refused.value) == printed


@pytest.mark.parametrize("work", ["score", "sweep"])
def test_folders_without_recordings_fail_as_the_command_fails(tmp_path, work):
    printed, status = command_error(work, tmp_path)
    assert status == 1
    with pytest.raises(RuntimeError) as refused:
        getattr(zeltotouch, work)(str(tmp_path))
    assert printed == str(refused.value)
    assert printed.startswith("no recordings to " + work)


@pytest.mark.parametrize("jobs", [0, -1, 4097, 2.5, True])
def test_sweep_takes_the_worker_counts_the_command_takes(corpus, jobs):
    with pytest.raises(ValueError, match="from 1 to 4096"):
        zeltotouch.sweep(corpus[0], jobs=jobs)
    if isinstance(jobs, int) and not isinstance(jobs, bool):
        assert command_error("sweep", "--jobs", jobs, corpus[0])[1] == 2


def test_without_numpy_the_import_says_what_is_missing():
    hide_numpy = "import sys; sys.modules['numpy'] = None; import zeltotouch"
    done = subprocess.run([sys.executable, "-c", hide_numpy], capture_output=True, text=True)
    assert done.returncode != 0
    assert done.stderr.strip().splitlines()[-1] == "ImportError: zeltotouch needs numpy (Debian: python3-numpy)"
