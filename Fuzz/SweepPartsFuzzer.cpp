// Arbitrary text into the reader of a sweep's partial results, a file people send each other. A
// part it refuses says why (std::invalid_argument); one it accepts must make its report in every
// format, merge when it is the only slice, and be written back as a part that reads as the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Fuzz/Invariant.h"
#include "Tools/Workbench/SweepParts.h"
#include "Tools/Workbench/SweepReport.h"

using namespace ZeltoTouch;
using namespace ZeltoTouch::Tools;
using ZeltoTouch::Fuzz::fail;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SweepPart part;
    try {
        part = parseSweepPart(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::vector<SweepSetting> grid = sweepGrid(part.axes);
    if (grid.size() != part.totals.settings.size()) fail("a part's settings do not match its grid");
    for (const OutputFormat format : {OutputFormat::Text, OutputFormat::CSV, OutputFormat::JSONL}) {
        (void)sweepReport(grid, part.totals, format);
    }

    const std::vector<SweepPart> parts{part};
    if (part.shard.count == 1) {
        if (!(mergeSweepParts(parts) == part.totals)) fail("a sweep of one slice merges into other totals");
    } else {
        try {
            (void)mergeSweepParts(parts);
            fail("a sweep merged with slices missing");
        } catch (const std::invalid_argument&) {
        }
    }

    const std::string text = sweepPartText(part);
    const SweepPart reread = parseSweepPart(text);
    if (!(reread.totals == part.totals) || reread.axes != part.axes || reread.shard.index != part.shard.index ||
        reread.shard.count != part.shard.count || reread.corpusRecordings != part.corpusRecordings ||
        reread.corpusFingerprint != part.corpusFingerprint) {
        fail("a part written back reads as another");
    }
    if (sweepPartText(reread) != text) fail("writing a part is not stable");
    return 0;
}
