// The workbench's sweeps over a labelled synthetic corpus on disk: recording-hours evaluated per
// core-second as settings are added (each file is parsed once, so an added setting costs only its
// replay), throughput from one worker to two, and the memory a worker holds.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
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
        static const BenchCorpus corpus(40);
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
// CPU time, on one worker; the argument is the number of settings after the defaults (6: the
// 7-setting grid the sweep's speed is quoted for).
void BM_Sweep_RecordingHoursPerCoreSecond(benchmark::State& state) {
    const BenchCorpus& corpus = BenchCorpus::instance();
    const std::vector<SweepSetting> grid = gridOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(runSweep(corpus.paths(corpus.size()), grid, onJobs(1)));
    state.counters["settings"] = static_cast<double>(grid.size());
    state.counters["recording_h_per_core_s"] = benchmark::Counter(
        corpus.hours() * static_cast<double>(grid.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sweep_RecordingHoursPerCoreSecond)
    ->Arg(0)->Arg(1)->Arg(3)->Arg(6)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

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

// The peak resident memory of `zelto-touch sweep` over `recordings` recordings on `jobs` workers,
// run as a process of its own so that nothing this one holds counts.
double sweepPeakResidentMB(const BenchCorpus& corpus, size_t recordings, unsigned jobs) {
    std::vector<std::string> arguments{ZELTO_TOUCH_BIN, "sweep", "--jobs", std::to_string(jobs), "--set",
                                       "Algs.ActivationThreshold=100,150,250"};
    for (const std::string& path : corpus.paths(recordings)) arguments.push_back(path);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) != nullptr) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Peak resident memory of the command (the timing is meaningless here): one worker on a quarter
// of the corpus and on all of it (the same: memory does not grow with the corpus), and what a
// second worker adds.
void BM_Sweep_MemoryPerWorker(benchmark::State& state) {
    const BenchCorpus& corpus = BenchCorpus::instance();
    double oneWorker = 0, twoWorkers = 0, smallCorpus = 0;
    for (auto _ : state) {
        smallCorpus = sweepPeakResidentMB(corpus, corpus.size() / 4, 1);
        oneWorker = sweepPeakResidentMB(corpus, corpus.size(), 1);
        twoWorkers = sweepPeakResidentMB(corpus, corpus.size(), 2);
    }
    state.counters["small_corpus_peak_MB"] = smallCorpus;
    state.counters["large_corpus_peak_MB"] = oneWorker;
    state.counters["second_worker_adds_MB"] = twoWorkers - oneWorker;
}
BENCHMARK(BM_Sweep_MemoryPerWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ZeltoTouch::Tools
