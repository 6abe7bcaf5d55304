"""A recording read in Python holds what the commands see in it: info's text, its frames in
play order and its images; params lists the keys as the command does."""

import json

import numpy as np

import zeltotouch
from conftest import run_command


def test_info_is_the_commands_text(recordings):
    for path in recordings:
        recording = zeltotouch.read(path)
        assert recording.info() == run_command("info", path).stdout
        assert recording.info("json") == run_command("info", "--format", "json", path).stdout


def test_frames_come_in_play_order_with_their_contents(recordings):
    written = zeltotouch.read(recordings[-1])
    summary = json.loads(written.info("json"))
    frames = written.frames()
    assert len(frames) == len(written) == summary["frames"]
    assert [f["t"] for f in frames] == sorted(f["t"] for f in frames)
    kinds = [f["kind"] for f in frames]
    assert (kinds.count("State"), kinds.count("InputReport"), kinds.count("Metadata")) == (
        summary["stateFrames"], summary["inputReportFrames"], summary["metadataFrames"])
    state = next(f for f in frames if f["kind"] == "State")
    assert (state["key"], state["value"]) == ("Algs.HoldTimeoutMilliseconds", 250)
    accel = next(f for f in frames if f["kind"] == "Metadata")
    assert (accel["key"], accel["value"]) == ("Accel", {"X": 0.5, "Y": -0.25, "Z": -1.0})
    assert all(len(f["report"]) == 73 for f in frames if f["kind"] == "InputReport" and f["report"][0] == 1)


def test_images_hold_each_reports_frame_number_and_channels(recordings):
    recording = zeltotouch.read(recordings[2])
    summary = json.loads(recording.info("json"))
    images = recording.images()
    assert len(images["frame"]) == summary["imageFrames"]
    assert (images["frame"][0], images["frame"][-1]) == (summary["firstFrameNumber"], summary["lastFrameNumber"])
    assert images["signed"].shape == images["unsigned"].shape == (summary["imageFrames"], 15)
    assert (images["signed"].dtype, images["unsigned"].dtype) == (np.int16, np.uint16)
    reports = [f for f in recording.frames() if f["kind"] == "InputReport" and f["report"][0] == 1]
    first = reports[0]["report"]
    assert images["frame"][0] == int.from_bytes(first[1:5], "little")
    assert images["t"][0] == reports[0]["t"]
    assert list(images["signed"][0]) == list(np.frombuffer(first[-30:], dtype="<i2"))


def test_params_lists_the_keys_as_the_command_does():
    listed = json.loads(run_command("params", "--format", "json").stdout)["keys"]
    assert zeltotouch.params() == listed
    assert any(key["key"] == "Algs.HoldTimeoutMilliseconds" and key["default"] == 500 for key in listed)
