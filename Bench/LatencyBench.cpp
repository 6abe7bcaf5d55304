// How close the live path comes to the floor of one thread hop. The same run measures a bare
// hand-off between two threads (a stamp, a condition variable, the sleeping thread woken and
// stamping again) and the plug-in's report-to-callback latency as `run` has it: reports read
// from a stand-in descriptor on the report thread, through the service and the host's queue to
// the callback, timed by the session's own stamps. Both sides sleep between samples, as they do
// between a sensor's reports.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/HidrawDevice.h"
#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"
#include "Platform/Simulation/GestureScript.h"
#include "Platform/Simulation/SensorReportGenerator.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tools/Engine/LatencyHistogram.h"
#include "Tools/Engine/LiveSession.h"

namespace ZeltoTouch {
namespace {

using Tools::LatencyHistogram;
using Tools::LatencySummary;

// One thread stamps and wakes the other, which stamps as soon as it runs.
class BareHandOff {
public:
    BareHandOff() : _receiver([this] { receive(); }) {}
    ~BareHandOff() {
        {
            std::lock_guard lock(_lock);
            _stopping = true;
        }
        _wake.notify_one();
        _receiver.join();
    }

    // Hands one stamp over and waits until the receiver has taken it.
    void handOver() {
        std::unique_lock lock(_lock);
        _sentMach = Util::hostClock().machTimeNow();
        _pending = true;
        _wake.notify_one();
        _done.wait(lock, [this] { return !_pending; });
    }

    LatencySummary summary() const noexcept { return _latency.summary(); }

private:
    void receive() {
        std::unique_lock lock(_lock);
        for (;;) {
            _wake.wait(lock, [this] { return _pending || _stopping; });
            if (_stopping) return;
            const uint64_t now = Util::hostClock().machTimeNow();
            _latency.record(Util::nanosecondsFromMachTime(now - _sentMach));
            _pending = false;
            _done.notify_one();
        }
    }

    std::mutex _lock;
    std::condition_variable _wake, _done;
    uint64_t _sentMach = 0;
    bool _pending = false;
    bool _stopping = false;
    LatencyHistogram _latency;
    std::thread _receiver;
};

// The same hop through a serial queue like the host's: a task that stamps, submitted with a stamp.
class QueueHandOff {
public:
    void handOver() {
        Platform::Semaphore ran;
        const uint64_t sentMach = Util::hostClock().machTimeNow();
        _queue->async([this, sentMach, &ran] {
            _latency.record(Util::nanosecondsFromMachTime(Util::hostClock().machTimeNow() - sentMach));
            ran.signal();
        });
        ran.wait();
    }
    LatencySummary summary() const noexcept { return _latency.summary(); }

private:
    std::shared_ptr<Platform::DispatchQueue> _queue = Platform::DispatchQueue::create("bench queue");
    LatencyHistogram _latency;
};

// Taps and holds on every region, over and over: most reports' events are the touches' own.
std::vector<std::vector<uint8_t>> tapReports() {
    std::string script;
    for (int round = 0; round < 40; ++round) {
        script += "tap volume-up 120ms\nidle 200ms\ntap play-pause 120ms\nidle 200ms\n"
                  "hold volume-down 600ms\nidle 200ms\n";
    }
    std::vector<std::vector<uint8_t>> reports;
    for (auto& report : Platform::SensorReportGenerator(Platform::GestureScriptParser::parse(script)).generateAll()) {
        reports.push_back(std::move(report.bytes));
    }
    return reports;
}

void setCounters(benchmark::State& state, const std::string& prefix, const LatencySummary& summary) {
    state.counters[prefix + "_n"] = static_cast<double>(summary.count);
    state.counters[prefix + "_p50_us"] = static_cast<double>(summary.p50Ns) / 1000.0;
    state.counters[prefix + "_p99_us"] = static_cast<double>(summary.p99Ns) / 1000.0;
    state.counters[prefix + "_max_us"] = static_cast<double>(summary.maxNs) / 1000.0;
}

// Each iteration: one report written to the stand-in descriptor, then one bare hand-off, then
// one through a serial queue, each after a pause long enough for every thread to have gone back
// to sleep.
void BM_LiveLatencyAgainstHandOff(benchmark::State& state) {
    // Errors only: a line per frame would measure the terminal.
    static Platform::StderrLogSink quietLog(Platform::LogThreshold::Error);
    Log::setSink(&quietLog);
    Platform::installMonotonicClock();
    const auto reports = tapReports();
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) throw std::runtime_error("socketpair");
    BareHandOff handOff;
    QueueHandOff queueHandOff;
    std::optional<LatencySummary> callback, events, hop;
    {
        auto sensor =
            std::make_shared<Platform::HidrawDevice>(sockets[0], "bench stand-in", Platform::HidrawIdentity{});
        Tools::LiveSession session(sensor, "the bench stand-in", ZELTO_PLUGIN_MODULE);
        session.start({});
        session.schedule();
        size_t next = 0;
        for (auto _ : state) {
            const auto& report = reports[next++ % reports.size()];
            if (::write(sockets[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
                state.SkipWithError("the stand-in descriptor took no report");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            handOff.handOver();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            queueHandOff.handOver();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        session.finishEvents();
        callback = session.latency().summary(Tools::LatencyStage::ReportToCallback);
        events = session.latency().summary(Tools::LatencyStage::ReportToEvents);
        hop = session.latency().summary(Tools::LatencyStage::EventsToCallback);
    }
    ::close(sockets[1]);
    const LatencySummary floor = handOff.summary();
    setCounters(state, "handoff", floor);
    setCounters(state, "queue", queueHandOff.summary());
    setCounters(state, "callback", *callback);
    setCounters(state, "pipeline", *events);
    setCounters(state, "hop", *hop);
    state.counters["p99_ratio"] =
        floor.p99Ns ? static_cast<double>(callback->p99Ns) / static_cast<double>(floor.p99Ns) : 0.0;
}
BENCHMARK(BM_LiveLatencyAgainstHandOff)->Iterations(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ZeltoTouch
