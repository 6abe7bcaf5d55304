// Recording on the report path, and the container a full recording makes.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host/PropertyValue.h"
#include "Shared/Pipeline/Pipeline.h"
#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/Hex.h"

namespace ZeltoTouch {
namespace {

constexpr uint64_t kFrameLimit = 4350;
constexpr uint64_t kFramePeriodNs = 10000000;  // 100 Hz

class NoOpStage final : public PipelineInput {
public:
    void setState(uint64_t, const std::string&, const PropertyValue&) override {}
    void handleInputReport(uint64_t, const uint8_t* bytes, uint64_t) override { benchmark::DoNotOptimize(bytes); }
    void handleMetadata(uint64_t, const std::string&, const PropertyValue&) override {}
};

std::vector<uint8_t> imageReport(uint32_t frameNumber) {
    std::vector<uint8_t> report(73);
    report[0] = 1;
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(frameNumber * 31 + i * 7);
    return report;
}

// Amortised over the trims that the limit causes.
void BM_RecordImageReport_RecordingOnly(benchmark::State& state) {
    PipelineRecording recording;
    recording.setMaxFrameCount(kFrameLimit);
    recording.pipeline = std::make_shared<NoOpStage>();
    const std::vector<uint8_t> report = imageReport(1);
    uint64_t time = 0;
    for (auto _ : state) recording.handleInputReport(time += 240000, report.data(), report.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordImageReport_RecordingOnly)->Repetitions(5)->ReportAggregatesOnly(true);

// A caller that writes a new state key with every report (factor entries past the table, which
// the algorithm ignores, or keys of a tool's own naming), through the recording alone. After
// 20 000 frames (200 s at 100 Hz), each iteration records one more report and key, for 600 s
// of simulated time in all. Per report it must cost what recording a report costs without the
// flood (BM_RecordImageReport_RecordingOnly plus the state write), and the recording must stay
// bounded: largest_frames and heap_MB (the recording's heap, with its values) at the end.
void BM_RecordingFlood_NewStateKeyPerReport(benchmark::State& state) {
    const size_t heapBefore = mallinfo2().uordblks;
    PipelineRecording recording;
    recording.setMaxFrameCount(kFrameLimit);
    recording.setStateTargetOf(&Pipeline::stateTargetOf);
    recording.pipeline = std::make_shared<NoOpStage>();
    const std::vector<uint8_t> report = imageReport(1);
    const PropertyValue value = PropertyValue::fromFloat(1.0f);
    uint64_t time = 0;
    uint64_t key = kVirtualPixelCount;
    size_t largest = 0;
    const auto recordFrame = [&] {
        recording.handleInputReport(time += kFramePeriodNs, report.data(), report.size());
        recording.setState(time + 1, "Algs.VirtualNormalizationFactors." + std::to_string(key++), value);
        largest = std::max(largest, recording.frames().size());
    };
    for (int i = 0; i < 20000; ++i) recordFrame();
    for (auto _ : state) recordFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["largest_frames"] = static_cast<double>(largest);
    state.counters["heap_MB"] = static_cast<double>(mallinfo2().uordblks - heapBefore) / 1e6;
    state.counters["dropped"] = static_cast<double>(recording.droppedStateFrames());
}
BENCHMARK(BM_RecordingFlood_NewStateKeyPerReport)->Iterations(40000)->Unit(benchmark::kMicrosecond);

// What the service keeps: a full window of image reports, as many accelerometer samples, and
// some state writes.
PipelineRecording fullRecording() {
    PipelineRecording recording;
    for (uint32_t i = 0; i < kFrameLimit; ++i) {
        const uint64_t time = i * kFramePeriodNs;
        const std::vector<uint8_t> report = imageReport(i);
        recording.appendFrame({PipelineRecording::Frame::Type::InputReport, time, {}, {}, ReportBytes(report)});
        const PropertyValue sample = PropertyValue::dictionary({{"X", PropertyValue::fromFloat(0.01f * float(i % 97))},
                                                                {"Y", PropertyValue::fromFloat(-0.5f + float(i % 13) / 7.0f)},
                                                                {"Z", PropertyValue::fromFloat(-0.98f)}});
        recording.appendFrame({PipelineRecording::Frame::Type::Metadata, time + 1, "Accel", sample, {}});
        if (i % 44 == 0)
            recording.appendFrame({PipelineRecording::Frame::Type::State, time + 2, "Algs.ActivationThreshold",
                                   PropertyValue::fromFloat(float(i)), {}});
    }
    return recording;
}

void BM_ContainerWrite_FullRecording_8799Frames(benchmark::State& state) {
    PipelineRecording recording = fullRecording();
    size_t bytes = 0;
    for (auto _ : state) {
        const PropertyValue data = recording.json();
        bytes = data.bytes().size();
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["frames"] = static_cast<double>(recording.frames().size());
}
BENCHMARK(BM_ContainerWrite_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ContainerRead_FullRecording_8799Frames(benchmark::State& state) {
    PipelineRecording source = fullRecording();
    const PropertyValue data = source.json();
    for (auto _ : state) {
        PipelineRecording read(data);
        benchmark::DoNotOptimize(read.frames().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes().size()));
}
BENCHMARK(BM_ContainerRead_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The JSON parse alone, to tell the reader's own share from the parser's.
void BM_ContainerParseOnly_FullRecording_8799Frames(benchmark::State& state) {
    PipelineRecording source = fullRecording();
    const PropertyValue data = source.json();
    for (auto _ : state) benchmark::DoNotOptimize(PropertyValue::fromJSON(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes().size()));
}
BENCHMARK(BM_ContainerParseOnly_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same recording as a version 1 container (reports under "Report"), which the reader
// takes the general way, as it takes every form the writer does not produce.
void BM_ContainerRead_Version1_FullRecording_8799Frames(benchmark::State& state) {
    const PropertyValue written = fullRecording().json();
    const std::string_view version2(reinterpret_cast<const char*>(written.bytes().data()), written.bytes().size());
    std::string text = R"({"Version":1)";
    for (size_t at = text.size(), next; at < version2.size(); at = next + 8) {
        next = std::min(version2.find(R"(,"Data":)", at), version2.size());
        text.append(version2.substr(at, next - at));
        if (next < version2.size()) text += R"(,"Report":)";
    }
    const PropertyValue data = PropertyValue::string(text);
    for (auto _ : state) {
        PipelineRecording read(data);
        benchmark::DoNotOptimize(read.frames().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContainerRead_Version1_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One state value of a million numbers of all kinds (9.6 MB of text).
void BM_ContainerRead_MillionNumberValue(benchmark::State& state) {
    std::string text = R"({"Version":2,"Frames":[{"Type":"State","Timestamp":1,"Key":"K","Value":[)";
    for (int i = 0; i < 1'000'000; ++i) text += std::to_string(i % 3 == 0 ? -i : i) + (i % 2 ? ".25," : ",");
    text.back() = ']';
    text += "}]}";
    const PropertyValue data = PropertyValue::string(text);
    for (auto _ : state) {
        PipelineRecording read(data);
        benchmark::DoNotOptimize(read.frames().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContainerRead_MillionNumberValue)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Reference rows: RapidJSON's own DOM parse and DOM write of the same container text, so that
// the container read and write figures above are compared with them in one run.
void BM_RapidJSONReference_DOMParse_FullRecording_8799Frames(benchmark::State& state) {
    const PropertyValue data = fullRecording().json();
    const std::span<const uint8_t> text = data.bytes();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(reinterpret_cast<const char*>(text.data()), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSONReference_DOMParse_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RapidJSONReference_DOMWrite_FullRecording_8799Frames(benchmark::State& state) {
    const PropertyValue data = fullRecording().json();
    rapidjson::Document document;
    document.Parse(reinterpret_cast<const char*>(data.bytes().data()), data.bytes().size());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RapidJSONReference_DOMWrite_FullRecording_8799Frames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The hex text of a full recording's reports (4350 reports of 73 bytes); bytes/s count text.
std::vector<uint8_t> fullRecordingReportBytes() {
    std::vector<uint8_t> all;
    for (uint32_t i = 0; i < kFrameLimit; ++i) {
        const std::vector<uint8_t> report = imageReport(i);
        all.insert(all.end(), report.begin(), report.end());
    }
    return all;
}

void BM_HexEncode_FullRecordingReports(benchmark::State& state) {
    const std::vector<uint8_t> bytes = fullRecordingReportBytes();
    std::string text;
    for (auto _ : state) {
        text.clear();
        Util::appendHexText(text, bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HexEncode_FullRecordingReports)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_HexDecode_FullRecordingReports(benchmark::State& state) {
    std::string text;
    Util::appendHexText(text, fullRecordingReportBytes());
    std::vector<uint8_t> read;
    for (auto _ : state) {
        read.clear();
        Util::appendBytesFromHexText(text, read);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HexDecode_FullRecordingReports)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ZeltoTouch
