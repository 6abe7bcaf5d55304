// The workbench's sweeps over a labelled synthetic corpus on disk: recording-hours evaluated per
// core-second as settings are added (each file is parsed once, so an added setting costs only its
// replay), throughput from one worker to two, and the memory a worker holds.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Host/Format.h"
#include "Tools/Workbench/Sweep.h"
#include "Tools/Workbench/SyntheticCorpus.h"

namespace ZeltoTouch::Tools {
namespace {

// Synthetic recordings with their labels, written once into a folder of their own.
class BenchCorpus {
public:
    static const BenchCorpus& instance() {
        static const BenchCorpus corpus(16);
        return corpus;
    }
    ~BenchCorpus() { std::filesystem::remove_all(_folder); }

    std::vector<std::string> paths(size_t count) const { return {_paths.begin(), _paths.begin() + count}; }
    size_t size() const { return _paths.size(); }
    double hours() const { return _hours; }  // in the whole corpus

private:
    explicit BenchCorpus(size_t count) {
        char pattern[] = "/tmp/zelto-bench-corpus-XXXXXX";
        _folder = ::mkdtemp(pattern);
        for (size_t index = 0; index < count; ++index) {
            const LabelledRecording made = recordSyntheticSession(syntheticSession(77, index));
            const std::string path = format("%s/r%02zu.json", _folder, index);
            std::ofstream(path, std::ios::binary) << made.container;
            std::ofstream(labelsPathFor(path), std::ios::binary) << labelsText(made.labels);
            _paths.push_back(path);
        }
        SweepRunOptions options;
        _hours = static_cast<double>(runSweep(_paths, sweepGrid({}), options).durationNs) / 3.6e12;
    }

    std::string _folder;
    std::vector<std::string> _paths;
    double _hours = 0;
};

// The defaults plus `added` more settings of the activation threshold.
std::vector<SweepSetting> gridOf(int64_t added) {
    if (added == 0) return sweepGrid({});
    std::string axis = "Algs.ActivationThreshold=";
    for (int64_t i = 0; i < added; ++i) axis += format("%s%jd", i == 0 ? "" : ",", static_cast<intmax_t>(30 + 10 * i));
    return sweepGrid(std::vector<std::string>{axis});
}

SweepRunOptions onJobs(unsigned jobs) {
    SweepRunOptions options;
    options.jobs = jobs;
    return options;
}

// recording_h_per_core_s: recording-hours evaluated (one per setting) per second of the process's
// CPU time, on one worker; the argument is the number of settings after the defaults.
void BM_Sweep_RecordingHoursPerCoreSecond(benchmark::State& state) {
    const BenchCorpus& corpus = BenchCorpus::instance();
    const std::vector<SweepSetting> grid = gridOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(runSweep(corpus.paths(corpus.size()), grid, onJobs(1)));
    state.counters["settings"] = static_cast<double>(grid.size());
    state.counters["recording_h_per_core_s"] = benchmark::Counter(
        corpus.hours() * static_cast<double>(grid.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sweep_RecordingHoursPerCoreSecond)
    ->Arg(0)->Arg(1)->Arg(3)->Arg(7)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// recording_h_per_s: the same corpus and four settings, per second of wall time, on 1 and 2 workers.
void BM_Sweep_Jobs(benchmark::State& state) {
    const BenchCorpus& corpus = BenchCorpus::instance();
    const std::vector<SweepSetting> grid = gridOf(3);
    const auto jobs = static_cast<unsigned>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(runSweep(corpus.paths(corpus.size()), grid, onJobs(jobs)));
    state.counters["recording_h_per_s"] = benchmark::Counter(
        corpus.hours() * static_cast<double>(grid.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sweep_Jobs)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

// How far the resident memory of a process rises while it sweeps `recordings` recordings on
// `jobs` workers, measured in a child of its own: its peak is reset when it starts (a fork
// inherits its parent's), so only the sweep's own rise counts.
double sweepMemoryRiseMB(const BenchCorpus& corpus, size_t recordings, unsigned jobs) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the resident size now
        const double before = statusMegabytes("VmRSS");
        runSweep(corpus.paths(recordings), gridOf(3), onJobs(jobs));
        const double rise = statusMegabytes("VmHWM") - before;
        static_cast<void>(::write(pipeEnds[1], &rise, sizeof rise));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    double rise = 0;
    static_cast<void>(::read(pipeEnds[0], &rise, sizeof rise));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return rise;
}

// The rise of resident memory during a sweep (the timing is meaningless here): per_worker_MB on
// one worker and what a second one adds; small_corpus_MB against large_corpus_MB shows that a
// corpus four times larger costs no more.
void BM_Sweep_MemoryPerWorker(benchmark::State& state) {
    const BenchCorpus& corpus = BenchCorpus::instance();
    double oneWorker = 0, twoWorkers = 0, smallCorpus = 0;
    for (auto _ : state) {
        smallCorpus = sweepMemoryRiseMB(corpus, corpus.size() / 4, 1);
        oneWorker = sweepMemoryRiseMB(corpus, corpus.size(), 1);
        twoWorkers = sweepMemoryRiseMB(corpus, corpus.size(), 2);
    }
    state.counters["small_corpus_MB"] = smallCorpus;
    state.counters["large_corpus_MB"] = oneWorker;
    state.counters["second_worker_adds_MB"] = twoWorkers - oneWorker;
}
BENCHMARK(BM_Sweep_MemoryPerWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ZeltoTouch::Tools
