// Arbitrary text into the tuning file reader: administrators copy these files between machines
// and run them as root. Every line is a setting or an error, never a crash or a silent skip;
// what was accepted, written back one assignment a line, reads as the same settings and nothing else.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Fuzz/Invariant.h"
#include "Tools/Files/TuningFile.h"

using namespace ZeltoTouch::Tools;
using ZeltoTouch::Fuzz::fail;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TuningFile file = TuningFile::parse(std::string_view(reinterpret_cast<const char*>(data), size), "in");
    if (file.errors.size() > kMaxTuningErrors + 1) fail("more errors than the limit");
    for (const std::string& error : file.errors) {
        if (!error.starts_with("in:")) fail("an error that does not name the file");
    }
    std::string written;
    size_t lastLine = 0;
    for (const TuningSetting& setting : file.settings) {
        if (setting.line <= lastLine) fail("settings out of line order");
        lastLine = setting.line;
        written += setting.assignment + "\n";
    }
    const TuningFile reread = TuningFile::parse(written, "in");
    if (!reread.ok() || reread.settings.size() != file.settings.size()) fail("accepted settings read back otherwise");
    for (size_t i = 0; i < file.settings.size(); ++i) {
        if (reread.settings[i].assignment != file.settings[i].assignment ||
            reread.settings[i].write.key != file.settings[i].write.key ||
            reread.settings[i].write.value != file.settings[i].write.value) {
            fail("a setting written back reads as another");
        }
    }
    return 0;
}
