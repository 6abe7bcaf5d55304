"""Mistakes raise Python exceptions carrying the command's own messages."""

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
def unreadable(tmp_path):
    """Paths that name no readable recording, and the exception each raises."""
    not_json = tmp_path / "notes.json"
    not_json.write_text("{\"Version\": 2, \"Frames\": [")
    not_a_container = tmp_path / "list.json"
    not_a_container.write_text("[1, 2, 3]")
    return [(tmp_path / "missing.json", OSError), (tmp_path, OSError), (not_json, RuntimeError),
            (not_a_container, RuntimeError)]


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
