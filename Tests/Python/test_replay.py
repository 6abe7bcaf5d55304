"""replay through Python gives what `zelto-touch replay --fast --format jsonl --stats --describe`
prints, and its trace arrays agree with the descriptions and the recording's images."""

import re

import numpy as np
import pytest

import zeltotouch
from conftest import jsonl_records

# (Python settings, the same as --set arguments)
SETTINGS = [
    (None, []),
    ({"Algs.HoldTimeoutMilliseconds": 300, "Algs.EnableTapSuppression": False},
     ["Algs.HoldTimeoutMilliseconds=300", "Algs.EnableTapSuppression=false"]),
    (["Algs.ActivationThreshold=0.5", "Algs.VirtualNormalizationFactors.3=2"],
     ["Algs.ActivationThreshold=0.5", "Algs.VirtualNormalizationFactors.3=2"]),
    ({"Pipeline.Algs.EnableHoldSuppression": "0"}, ["Pipeline.Algs.EnableHoldSuppression=0"]),
]


def command_replay(path, set_arguments):
    """The command's events, descriptions and statistics, in the order it prints them."""
    arguments = ["replay", "--fast", "--format", "jsonl", "--stats", "--describe", path]
    for assignment in set_arguments:
        arguments += ["--set", assignment]
    records = jsonl_records(*arguments)
    return ([r for r in records if "event" in r], [r["describe"] for r in records if "describe" in r],
            [r["stats"] for r in records if "stats" in r])


@pytest.mark.parametrize("settings,set_arguments", SETTINGS)
def test_replay_gives_the_commands_events_descriptions_and_statistics(recordings, settings, set_arguments):
    for path in recordings:
        events, descriptions, stats = command_replay(path, set_arguments)
        replayed = zeltotouch.replay(zeltotouch.read(path), settings=settings, describe=True)
        assert events, "a corpus recording without events proves nothing"
        assert list(replayed.events) == events
        assert replayed.descriptions == descriptions
        assert [replayed.stats] == stats


def test_settings_change_the_events(corpus):
    path = corpus[0]
    defaults = zeltotouch.replay(path).events
    no_holds = zeltotouch.replay(path, settings={"Algs.HoldTimeoutMilliseconds": 4294967295}).events
    assert any(e["event"] == "hold-start" for e in defaults)
    assert not any(e["event"] == "hold-start" for e in no_holds)


def test_a_path_replays_as_its_recording_does(corpus):
    by_path = zeltotouch.replay(corpus[1], describe=True)
    by_recording = zeltotouch.replay(zeltotouch.read(corpus[1]), describe=True)
    assert by_path.events == by_recording.events
    assert by_path.descriptions == by_recording.descriptions
    assert by_path.stats == by_recording.stats


def test_without_describe_there_is_no_trace(corpus):
    replayed = zeltotouch.replay(corpus[0])
    assert replayed.descriptions is None and replayed.trace is None
    assert replayed.events == zeltotouch.replay(corpus[0], describe=True).events


def described_numbers(text):
    """The hand statistics and the channels a description prints: ({"ts": ..}, {"A": (raw, scaled), ..} or
    {"ABE": value, ..}, the gesture state label)."""
    head, channels, label = re.fullmatch(r"(.*)\[(.*)\] (.*)", text).groups()
    stats = {key: float(value) for key, value in re.findall(r"(\w+)=(-?[\d.]+)", head)}
    values = {name: tuple(int(v) for v in numbers.split())
              for name, numbers in re.findall(r"(\w+)=\s*(-?\d+(?:\s+-?\d+)?)", channels)}
    active = set(re.findall(r"(\w+)=[^,]*<==ON", channels))
    return stats, values, active, label


def test_the_trace_holds_what_the_descriptions_say(corpus):
    recording = zeltotouch.read(corpus[2])
    replayed = zeltotouch.replay(recording, describe=True)
    trace, images = replayed.trace, recording.images()
    assert len(trace["frame"]) == len(replayed.descriptions) == len(images["frame"]) > 0
    np.testing.assert_array_equal(trace["frame"], [d["frame"] for d in replayed.descriptions])
    np.testing.assert_array_equal(trace["timeMs"], [d["timeMs"] for d in replayed.descriptions])
    np.testing.assert_array_equal(trace["t"], images["t"])
    np.testing.assert_array_equal(trace["raw"], images["signed"])
    letters = [chr(ord("A") + channel) for channel in range(15)]
    for row, description in enumerate(replayed.descriptions):
        stats, touch, active, label = described_numbers(description["touch"])
        assert trace["label"][row] == label
        assert trace["nonActivePixels"][row] == stats["NonActivePixels"]
        for column, key in [("touchScore", "ts"), ("sd", "sd"), ("tsd", "tsd"), ("tapScore", "TapSVMScore"),
                            ("timeDurationRatio", "TimeDurationRatio")]:
            assert trace[column][row] == pytest.approx(stats[key], abs=5e-7), column
        assert [touch[letter] for letter in letters] == list(zip(trace["raw"][row], trace["scaled"][row]))
        assert {letters[i] for i in np.flatnonzero(trace["active"][row])} == active
        _, virtual, virtual_active, _ = described_numbers(description["virtual"])
        assert [virtual[name][0] for name in trace["virtualNames"]] == list(trace["virtual"][row])
        names = trace["virtualNames"]
        assert {names[i] for i in np.flatnonzero(trace["virtualActive"][row])} == virtual_active


def test_events_to_pandas_keeps_every_field_and_integer_times(corpus):
    pandas = pytest.importorskip("pandas")
    events = zeltotouch.replay(corpus[0]).events
    frame = events.to_pandas()
    assert len(frame) == len(events)
    assert list(frame.columns[:6]) == ["event", "region", "phase", "eventMask", "frameNumber", "t"]
    assert pandas.api.types.is_integer_dtype(frame["t"])
    assert frame["t"].tolist() == [e["t"] for e in events]
