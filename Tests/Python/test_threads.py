"""Replays release the GIL: on a thread pool they give the same results as one after another,
and a pool of replays or a sweep keeps more than one core busy."""

import os
import subprocess
import sys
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


def replays_on(threads, corpus):
    recordings = [zeltotouch.read(path) for path in corpus]
    with ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(lambda _: replay_all(recordings, 60), range(threads)))


def sweep_on(threads, corpus):
    zeltotouch.sweep(corpus * (5 * threads), ["Algs.HoldTimeoutMilliseconds=300,400,500,600,700"], jobs=threads)


def cpu_per_wall(work, threads, corpus):
    """Process CPU time over wall time while the work runs on `threads` threads."""
    wall, cpu = time.perf_counter(), time.process_time()
    work(threads, corpus)
    return (time.process_time() - cpu) / (time.perf_counter() - wall)


@pytest.mark.parametrize("work", [replays_on, sweep_on])
def test_two_threads_keep_two_cores_busy(corpus, work):
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one CPU: nothing to run in parallel on")
    # The machine may be shared: when one thread alone gets less than a core, two cannot show
    # that they overlap; otherwise the best of a few tries tells whether they can at all.
    alone = cpu_per_wall(work, 1, corpus)
    if alone < 0.9:
        pytest.skip(f"the machine is busy: one thread gets {alone:.2f} of a core")
    ratios = []
    for _ in range(3):
        ratios.append(cpu_per_wall(work, 2, corpus))
        if ratios[-1] > 1.3:
            break
    assert max(ratios) > 1.3, f"CPU time per wall time {ratios}: the threads did not overlap"
