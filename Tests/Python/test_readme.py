"""The README's notebook example, run as written: in a folder where `corpus` is a synthetic corpus,
as the README's workbench steps make it. It needs pandas, which Scripts/install-deps.sh installs."""

import os
import pathlib
import re

from conftest import run_command

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def python_examples():
    return re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)


def test_the_readme_notebook_example_runs_as_written(tmp_path, monkeypatch):
    examples = python_examples()
    assert len(examples) == 1, "the README holds one notebook example"
    run_command("synth", "--seed", 1, "--count", 4, "--out", tmp_path / "corpus")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(examples[0], str(README), "exec"), names)  # noqa: S102 (our own README)
    # What each step promised is there: events as a frame, the trace's arrays, one row per setting.
    assert list(names["events"].columns[:2]) == ["event", "region"]
    assert len(names["run"].trace["touchScore"]) == len(names["rec"].images()["t"])
    assert len(names["grid"].to_pandas()) == 3  # the defaults and the two thresholds
    assert os.listdir(tmp_path) == ["corpus"]  # nothing written beside it
