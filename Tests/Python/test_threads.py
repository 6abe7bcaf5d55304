"""Replays release the GIL: on a thread pool they give the same results as one after another,
and keep more than one core busy."""

import os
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


def cpu_per_wall(recordings, threads):
    """Process CPU time over wall time while `threads` threads replay."""
    rounds = 60
    wall, cpu = time.perf_counter(), time.process_time()
    with ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(lambda _: replay_all(recordings, rounds), range(threads)))
    return (time.process_time() - cpu) / (time.perf_counter() - wall)


def test_a_thread_pool_keeps_two_cores_busy(corpus):
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one CPU: nothing to run in parallel on")
    recordings = [zeltotouch.read(path) for path in corpus]
    # The machine may be shared: when one thread alone gets less than a core, two cannot show
    # that they overlap; otherwise the best of a few tries tells whether they can at all.
    alone = cpu_per_wall(recordings, threads=1)
    if alone < 0.9:
        pytest.skip(f"the machine is busy: one thread gets {alone:.2f} of a core")
    ratios = []
    for _ in range(3):
        ratios.append(cpu_per_wall(recordings, threads=2))
        if ratios[-1] > 1.3:
            break
    assert max(ratios) > 1.3, f"CPU time per wall time {ratios}: the replays did not overlap"
