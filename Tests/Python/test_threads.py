"""Replays release the GIL: on a thread pool they give the same results as one after another,
and other threads go on running while a replay or a sweep works. (How much faster a pool is
belongs to the benchmarks.)"""

import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import zeltotouch


def replay_all(recordings, rounds):
    return [zeltotouch.replay(recording, settings={"Algs.HoldTimeoutMilliseconds": 300 + 100 * (n % 3)})
            for n in range(rounds) for recording in recordings]


def test_threaded_replays_match_sequential_ones(corpus):
    recordings = [zeltotouch.read(path) for path in corpus]
    expected = replay_all(recordings, 3)
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda _: replay_all(recordings, 3), range(4)))
    for result in results:
        assert [(r.events, r.stats) for r in result] == [(r.events, r.stats) for r in expected]


def test_the_first_traces_made_on_several_threads_at_once_come_back(corpus):
    # In a fresh interpreter, so that no array has been made yet: the first arrays' numpy set-up
    # once deadlocked threads that reached it together.
    program = ("import sys, zeltotouch\n"
               "from concurrent.futures import ThreadPoolExecutor\n"
               "with ThreadPoolExecutor(4) as pool:\n"
               "    runs = list(pool.map(lambda _: zeltotouch.replay(sys.argv[1], describe=True), range(4)))\n"
               "print(sorted({len(run.trace['frame']) for run in runs}))\n")
    done = subprocess.run([sys.executable, "-c", program, corpus[0]], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"[{len(zeltotouch.read(corpus[0]).images()['frame'])}]\n"


def longest_stall(work):
    """Runs work on another thread and returns how long it ran and the longest stretch of it
    during which this thread could not run Python."""
    window = {}

    def timed():
        window["start"] = time.perf_counter()
        work()
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=timed)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [tick for tick in ticks if window["start"] < tick < window["end"]]
    edges = [window["start"], *inside, window["end"]]
    return window["end"] - window["start"], max(later - earlier for earlier, later in zip(edges, edges[1:]))


@pytest.mark.parametrize("work", [
    lambda corpus: zeltotouch.replay(corpus[0], describe=True),
    lambda corpus: zeltotouch.sweep(corpus * 5, ["Algs.HoldTimeoutMilliseconds=300,400,500,600,700"], jobs=1),
], ids=["replay", "sweep"])
def test_other_threads_run_while_the_module_works(corpus, work):
    # Holding the GIL through the call would stall this thread for all of it. A busy machine may
    # hold it back for a while too, so the best of a few tries decides.
    tries = [longest_stall(lambda: work(corpus)) for _ in range(3)]
    assert min(stall / ran for ran, stall in tries) < 0.5, f"(ran, longest stall) in seconds: {tries}"
