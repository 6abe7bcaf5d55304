"""ZeltoTouch's engine for notebooks: the pipeline of `zelto-touch`, not a copy of it.

    rec = zeltotouch.read("session.json")
    run = zeltotouch.replay(rec, settings={"Algs.HoldTimeoutMilliseconds": 400}, describe=True)
    run.events.to_pandas()          # the events of `replay --format jsonl`, one row each
    run.trace["touchScore"]         # numpy arrays, one row per image frame

Each function does what the command of the same name does, with the same checks and messages:
a bad setting raises ValueError, a file that cannot be read OSError, a container the reader
refuses (a file cut short, not JSON, not a container) RuntimeError with the command's message.
Replays release the GIL, so a thread pool replays on every core.
"""

import io
import os
from dataclasses import dataclass
from typing import Optional

try:
    import numpy  # noqa: F401  (the engine hands out numpy arrays; without it, its import fails blindly)
except ImportError as missing:
    raise ImportError("zeltotouch needs numpy (Debian: python3-numpy)") from missing

from . import _core
from ._core import DEFAULT_MAX_SIZE, Recording, __version__

# What `sweep --jobs` takes.
MAX_JOBS = 4096

__all__ = ["Recording", "Replay", "Events", "Sweep", "read", "replay", "params", "score", "sweep"]


class Events(list):
    """The events of a replay: one dict per event, with the members of its `replay --format jsonl`
    line ("event", "region", "phase", "eventMask", "frameNumber", "t", ...), in the same order."""

    def to_pandas(self):
        """A DataFrame, one row per event. Integer columns stay integers where an event lacks
        the field (a firmware reset has no region): pandas' nullable types instead of float NaN,
        so a nanosecond time never loses digits."""
        import pandas

        return pandas.DataFrame.from_records(list(self)).convert_dtypes()


@dataclass(frozen=True)
class Replay:
    """What `replay --fast --format jsonl --stats [--describe]` prints, as Python values."""

    events: Events
    # The "stats" line: {"EventStats": {...}, "DebugInfo": {...}} after the last frame.
    stats: dict
    # With describe=True, one dict per image frame as its "describe" line: frame, timeMs, touch,
    # virtual. None otherwise.
    descriptions: Optional[list] = None
    # With describe=True, what the inspect report draws, one row per image frame as numpy arrays:
    # t (ns), frame, timeMs, raw and scaled channels, active (bool per channel), touchScore,
    # frameScore, tapScore, sd, tsd, timeDurationRatio, nonActivePixels, region, label (the
    # gesture state, a list of str), virtual and virtualActive (one column per virtual channel,
    # named by virtualNames). None otherwise.
    trace: Optional[dict] = None


@dataclass(frozen=True)
class Sweep:
    """What `zelto-touch sweep` reports, per setting of the grid (the defaults first)."""

    # One dict per setting, as `sweep --format jsonl` prints it: setting, writes, recordings,
    # labelledRecordings, durationNs, events, score, best, againstDefaults, winner.
    settings: list
    # As `sweep` prints it, and as `sweep --format csv` does.
    table: str
    csv: str

    def __str__(self):
        return self.table

    @property
    def winner(self):
        """The one setting the objective chose (its dict, marked "winner": True), or None when
        nothing is scored or no setting can be judged."""
        return next((setting for setting in self.settings if setting["winner"]), None)

    def to_pandas(self):
        """The CSV report as a DataFrame: one row per setting, a column per key written, the
        scores, and one per event kind and region."""
        import pandas

        return pandas.read_csv(io.StringIO(self.csv))


def read(path, max_size=DEFAULT_MAX_SIZE) -> Recording:
    """Reads a recording container (version 0, 1 or 2), as every command does."""
    return _core.read(path, max_size)


def replay(recording, settings=None, describe=False, max_size=DEFAULT_MAX_SIZE) -> Replay:
    """Plays a Recording (or the file at a path) through a fresh pipeline, as `replay --fast`.

    settings are written before the first frame, as `--set KEY=VALUE` writes them: a dict
    {"Algs.EnableTapSuppression": False, ...}, a list of "KEY=VALUE" texts, or the path of a
    tuning file (a str or os.PathLike), read as `--settings FILE` reads it. Each holds its value
    for the whole replay: the recording's own writes to it are skipped, and one line on stderr
    says how many, as the command says it.
    """
    made = _core.replay(recording, settings, describe, max_size)
    return Replay(Events(made["events"]), made["stats"], made["descriptions"], made["trace"])


def score(recordings, settings=None, labels=None, max_size=DEFAULT_MAX_SIZE) -> dict:
    """Replays labelled recordings and scores their events against the labels, as
    `zelto-touch score --format json`: {"recordings": [...], "corpus": {...}}.

    recordings is a path or a list of paths: recording files, or folders whose *.json files to
    score. labels names the labels file of the one recording given, instead of its sidecar;
    settings as replay takes them (and held as there, with the same line on stderr).
    """
    return _core.score(recordings, settings, labels, max_size)


def sweep(recordings, axes=None, jobs=None, max_size=DEFAULT_MAX_SIZE, settings=None, objective="f1") -> Sweep:
    """Replays every recording once per setting of a grid, as `zelto-touch sweep`, on `jobs`
    threads (every CPU this process may use by default).

    axes as `--set` takes them, ["Algs.ActivationThreshold=30,40,50", ...], or as a dict
    {"Algs.ActivationThreshold": [30, 40, 50], ...}; the grid is the defaults, then every
    combination, the first axis slowest. settings is the path of a tuning file whose lines
    come before the axes, each an axis of one value, as `sweep --settings FILE` takes them.
    objective chooses the one winner as `sweep --objective` does: "f1", "recall@precision>=P" or
    "cost:FT=a,MISS=b,WRONG=c". As the command, it says on stderr how many of the recordings' own
    writes to a swept key the settings after the first skip.
    """
    jobs = len(os.sched_getaffinity(0)) if jobs is None else jobs
    if isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= MAX_JOBS:
        raise ValueError(f"jobs: {jobs!r} is not a whole number from 1 to {MAX_JOBS}, the worker threads")
    made = _core.sweep(recordings, axes, jobs, max_size, settings, objective)
    return Sweep(made["settings"], made["table"], made["csv"])


def params() -> list:
    """The algorithm's state keys as `zelto-touch params --format json` lists them: one dict per
    key with key, type, access, default, range and affects."""
    return _core.params()
