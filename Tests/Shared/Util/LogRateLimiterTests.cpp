/*
 * Tests LogRateLimiter. It admits up to perSecond messages in a one-second window that opens with
 * the first message after the previous window ends, counts the messages it turns away, and reports
 * that count on the next message it admits. Each case lists message times in milliseconds and what
 * happened to each message.
 */
#include "Shared/Util/LogRateLimiter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ZeltoTouch::Util {
namespace {

// Each message's time in ms and what became of it: "log", "log after N left out" or "-".
std::vector<std::string> admissions(uint32_t perSecond, const std::vector<uint64_t>& timesMs) {
    LogRateLimiter limiter(perSecond);
    std::vector<std::string> results;
    for (const uint64_t timeMs : timesMs) {
        // Milliseconds become nanoseconds here, so 1000 ms is the 1'000'000'000 ns width of one
        // window.
        const auto admission = limiter.admit(timeMs * 1'000'000);
        const std::string leftOut = " after " + std::to_string(admission.leftOutBefore) + " left out";
        // Refused messages read "-". An admitted one carries " after N left out" only when N is
        // not 0.
        results.push_back(!admission.log ? "-" : "log" + (admission.leftOutBefore == 0 ? "" : leftOut));
    }
    return results;
}

TEST(LogRateLimiter, LogsAFewASecondAndCountsTheRestIntoTheNextLoggedOne) {
    const struct {
        const char* name;
        uint32_t perSecond;
        std::vector<uint64_t> timesMs;
        std::vector<std::string> expected;
    } cases[] = {
        {"a slow trickle passes", 2, {0, 1500, 3000}, {"log", "log", "log"}},
        {"a flood is cut after the first few", 2, {0, 1, 2, 3, 999}, {"log", "log", "-", "-", "-"}},
        {"the next second reports the count", 2, {0, 1, 2, 3, 1000, 1001, 1002, 2000},
         {"log", "log", "-", "-", "log after 2 left out", "log", "-", "log after 1 left out"}},
        {"a second counts from its first message", 1, {500, 1400, 1499, 1500},
         {"log", "-", "-", "log after 2 left out"}},
        {"a clock that goes back starts a new second", 1, {5000, 5001, 10}, {"log", "-", "log after 1 left out"}},
        {"none at all", 0, {0, 2000}, {"-", "-"}},
    };
    // Example, "a second counts from its first message": the window opens at 500, and 1400 and
    // 1499 are refused. 1500 is a full 1000 ms later, so it opens a new window and reports 2. A
    // zero rate refuses everything.
    for (const auto& c : cases) EXPECT_EQ(admissions(c.perSecond, c.timesMs), c.expected) << c.name;
}

}  // namespace
}  // namespace ZeltoTouch::Util
