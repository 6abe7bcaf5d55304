// Arbitrary text into the gesture labels reader, a file people send each other with their
// recordings. Labels it refuses say why (std::invalid_argument); labels it accepts are written back
// as text that reads as the same labels, and writing those gives the very same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Fuzz/Invariant.h"
#include "Tools/Workbench/Labels.h"

using namespace ZeltoTouch::Tools;
using ZeltoTouch::Fuzz::fail;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<GestureLabel> labels;
    try {
        labels = parseLabels(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::string text = labelsText(labels);
    const std::vector<GestureLabel> reread = parseLabels(text);
    if (reread != labels) fail("labels written back read as others");
    if (labelsText(reread) != text) fail("writing labels is not stable");
    return 0;
}
