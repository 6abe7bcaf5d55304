"""score and sweep give what `zelto-touch score --format json` and `zelto-touch sweep` print, and
refuse what the commands refuse, with their messages."""

import json
import os
import shutil

import pytest

import zeltotouch
from conftest import command_error, jsonl_records, run_command


@pytest.fixture(scope="session")
def folder(corpus):
    return os.path.dirname(corpus[0])


@pytest.fixture(scope="session")
def unlabelled(corpus, tmp_path_factory):
    """A recording without labels beside it."""
    path = tmp_path_factory.mktemp("unlabelled") / "alone.json"
    shutil.copy(corpus[0], path)
    return str(path)


# (Python settings, the same as --set arguments)
SETTINGS = [
    (None, []),
    ({"Algs.ActivationThreshold": 0.5}, ["--set", "Algs.ActivationThreshold=0.5"]),
    (["Algs.HoldTimeoutMilliseconds=300"], ["--set", "Algs.HoldTimeoutMilliseconds=300"]),
]


@pytest.mark.parametrize("settings,set_arguments", SETTINGS)
def test_score_is_the_commands_document(folder, unlabelled, settings, set_arguments):
    printed = json.loads(run_command("score", "--format", "json", *set_arguments, folder, unlabelled).stdout)
    scored = zeltotouch.score([folder, unlabelled], settings=settings)
    assert scored == printed
    assert [r["labelled"] for r in scored["recordings"]] == [True, True, True, False]


def test_score_takes_the_labels_of_one_recording(corpus):
    printed = run_command("score", "--format", "json", "--labels", corpus[1].replace(".json", ".labels.jsonl"),
                          corpus[0]).stdout
    assert zeltotouch.score(corpus[0], labels=corpus[1].replace(".json", ".labels.jsonl")) == json.loads(printed)


def test_score_refuses_what_the_command_refuses(folder, tmp_path):
    with pytest.raises(ValueError, match="labels of one recording file"):
        zeltotouch.score(folder, labels=tmp_path / "any.labels.jsonl")
    recording = tmp_path / "rec.json"
    shutil.copy(os.path.join(folder, sorted(os.listdir(folder))[0]), recording)
    (tmp_path / "rec.labels.jsonl").write_text('{"labelsVersion": 1}\n{"kind": "wave"}\n')
    for path, kind in [(tmp_path / "missing.json", OSError), (recording, RuntimeError)]:
        printed, _ = command_error("score", path)
        with pytest.raises(kind) as refused:
            zeltotouch.score(path)
        assert str(refused.value) == printed


def test_a_hostile_labels_file_is_refused_not_a_crash(folder, tmp_path):
    """A labels line of a million '[' once overflowed the reader's stack, and the interpreter with it."""
    recording = tmp_path / "rec.json"
    shutil.copy(os.path.join(folder, sorted(os.listdir(folder))[0]), recording)
    (tmp_path / "rec.labels.jsonl").write_text('{"labelsVersion": 1}\n' + "[" * 1_000_000 + "\n")
    printed, _ = command_error("score", recording)
    assert printed.endswith("rec.labels.jsonl: line 2: longer than 65536 bytes")
    for call in (zeltotouch.score, zeltotouch.sweep):
        with pytest.raises(RuntimeError) as refused:
            call(recording)
        assert str(refused.value) == printed


AXES = ["Algs.ActivationThreshold=0.5,2", "Algs.HoldTimeoutMilliseconds=300,600"]


def sweep_arguments(folder, *extra):
    return ["sweep", folder, *[a for axis in AXES for a in ("--set", axis)], "--jobs", 2, *extra]


def test_sweep_reports_what_the_command_reports(folder):
    swept = zeltotouch.sweep(folder, AXES, jobs=2)
    assert swept.settings == jsonl_records(*sweep_arguments(folder, "--format", "jsonl"))
    assert swept.csv == run_command(*sweep_arguments(folder, "--format", "csv")).stdout
    assert swept.table == str(swept) == run_command(*sweep_arguments(folder)).stdout
    assert [s["setting"] for s in swept.settings] == [
        "defaults", "Algs.ActivationThreshold=0.5 Algs.HoldTimeoutMilliseconds=300",
        "Algs.ActivationThreshold=0.5 Algs.HoldTimeoutMilliseconds=600",
        "Algs.ActivationThreshold=2 Algs.HoldTimeoutMilliseconds=300",
        "Algs.ActivationThreshold=2 Algs.HoldTimeoutMilliseconds=600"]


def test_sweep_axes_as_a_dict_and_any_job_count_give_the_same_report(corpus, folder):
    expected = zeltotouch.sweep(folder, AXES, jobs=1)
    axes = {"Algs.ActivationThreshold": [0.5, 2], "Algs.HoldTimeoutMilliseconds": (300, 600)}
    for jobs in (2, 5):
        assert zeltotouch.sweep(corpus, axes, jobs=jobs) == expected


def test_sweep_refuses_what_the_command_refuses(folder, tmp_path):
    for axis in ["Algs.ActivationThreshold", "Algs.ActivationThreshold=1,,2", "Algs.Nothing=1"]:
        printed, status = command_error("sweep", folder, "--set", axis)
        with pytest.raises(ValueError) as refused:
            zeltotouch.sweep(folder, [axis])
        assert (status, printed) == (2, "--set: " + str(refused.value))
    printed, _ = command_error("sweep", tmp_path)
    with pytest.raises(RuntimeError) as refused:
        zeltotouch.sweep(tmp_path)
    assert str(refused.value) == printed


def test_sweep_to_pandas_has_a_row_per_setting(folder):
    pytest.importorskip("pandas")
    frame = zeltotouch.sweep(folder, AXES[:1]).to_pandas()
    assert frame["setting"].tolist() == ["defaults", "Algs.ActivationThreshold=0.5", "Algs.ActivationThreshold=2"]
    assert {"precision", "recall", "Algs.ActivationThreshold"} <= set(frame.columns)


def test_a_tuning_file_is_taken_as_the_command_takes_it(folder, corpus, tmp_path):
    tuning = tmp_path / "site.conf"
    tuning.write_text("# from a sweep\nAlgs.HoldTimeoutMilliseconds = 4294967295\nAlgs.ActivationThreshold=150\n")
    settings = ["Algs.HoldTimeoutMilliseconds=4294967295", "Algs.ActivationThreshold=150"]
    assert list(zeltotouch.replay(corpus[0], settings=tuning).events) == list(
        zeltotouch.replay(corpus[0], settings=settings).events)
    assert zeltotouch.score(folder, settings=str(tuning)) == json.loads(
        run_command("score", "--format", "json", folder, "--settings", tuning).stdout)
    axis = ["Algs.EnableTapSuppression=0,1"]
    swept = zeltotouch.sweep(folder, axis, jobs=2, settings=tuning)
    assert swept.settings == jsonl_records("sweep", folder, "--settings", tuning, "--set", axis[0], "--jobs", 2,
                                           "--format", "jsonl")
    assert swept.settings[1]["setting"].startswith("Algs.HoldTimeoutMilliseconds=4294967295 ")

    tuning.write_text("Algs.Nothing=1\nAlgs.ActivationThreshold=x\n")
    printed, status = command_error("replay", "--fast", corpus[0], "--settings", tuning)
    for call in (zeltotouch.replay, zeltotouch.score):
        with pytest.raises(ValueError) as refused:
            call(corpus[0], settings=tuning)
        assert (status, str(refused.value).splitlines()[0]) == (1, printed)
        assert f"{tuning}:2: invalid value \"x\"" in str(refused.value)


@pytest.fixture(scope="session")
def writes_its_own(tmp_path_factory):
    """A short demo session recorded with a setting of its own, so that the recording writes it."""
    folder = tmp_path_factory.mktemp("writes-its-own")
    script = folder / "script.txt"
    script.write_text("idle 200ms\ntap play-pause 120ms\nidle 400ms\n")
    path = folder / "session.json"
    run_command("demo", "--script", script, "--set", "Algs.HoldTimeoutMilliseconds=500", "--record", path)
    return str(path)


def test_a_pinned_key_says_on_stderr_what_the_command_says(writes_its_own, capsys):
    pinned = "Algs.HoldTimeoutMilliseconds=300"
    cases = [
        (lambda: zeltotouch.replay(writes_its_own, settings=[pinned]), ["replay", "--fast", "--set", pinned]),
        (lambda: zeltotouch.score(writes_its_own, settings=[pinned]), ["score", "--format", "json", "--set", pinned]),
        (lambda: zeltotouch.sweep(writes_its_own, ["Algs.HoldTimeoutMilliseconds=300,400"]),
         ["sweep", "--set", "Algs.HoldTimeoutMilliseconds=300,400"]),
    ]
    for call, arguments in cases:
        call()
        notice = capsys.readouterr().err
        assert notice.startswith("--set holds its value for the whole replay: ")
        assert "recorded write" in notice and notice.count("\n") == 1
        assert notice == run_command(*arguments, writes_its_own).stderr, arguments[0]
    # Without a pin nothing is skipped and nothing is said.
    zeltotouch.replay(writes_its_own, settings=["Algs.ActivationThreshold=150"])
    zeltotouch.replay(writes_its_own)
    assert capsys.readouterr().err == ""


@pytest.mark.parametrize("objective", ["f1", "recall@precision>=0.9", "cost:FT=3,MISS=1,WRONG=2"])
def test_sweep_chooses_the_winner_the_command_chooses(folder, objective):
    swept = zeltotouch.sweep(folder, AXES, jobs=2, objective=objective)
    arguments = sweep_arguments(folder, "--objective", objective)
    assert swept.settings == jsonl_records(*arguments, "--format", "jsonl")
    assert swept.table == run_command(*arguments).stdout
    assert swept.csv == run_command(*arguments, "--format", "csv").stdout
    assert [s["winner"] for s in swept.settings].count(True) == 1
    assert swept.winner["winner"] is True and swept.winner in swept.settings
    assert "> the winner by " + objective in swept.table


def test_sweep_refuses_an_objective_the_command_refuses(folder):
    for objective in ["f2", "cost:FT=-1", "recall@precision>=2"]:
        printed, status = command_error("sweep", folder, "--objective", objective)
        with pytest.raises(ValueError) as refused:
            zeltotouch.sweep(folder, AXES[:1], objective=objective)
        assert (status, printed) == (2, "--objective: " + str(refused.value))
