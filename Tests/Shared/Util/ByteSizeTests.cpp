#include "Shared/Util/ByteSize.h"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

namespace ZeltoTouch::Util {
namespace {

// One decimal, and the next unit once the tenths would show 1000.0.
TEST(ByteSize, DecimalUnitsWithOneDecimal) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},           {999, "999 bytes"},        {1000, "1.0 kB"},
        {999'949, "999.9 kB"},    {999'950, "1.0 MB"},     {16'000'001, "16.0 MB"},   {47'000'000'000, "47.0 GB"},
        {UINT64_MAX, "18.4 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byteSizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace ZeltoTouch::Util
