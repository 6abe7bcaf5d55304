#pragma once

#include <cstdint>

namespace ZeltoTouch::Util {

// Keeps a message that may come thousands of times a second to a few log lines a second: the
// first `perSecond` of each second pass, the rest are only counted, and that count is handed
// out with the first message of a later second so that it is logged in one line. Time comes
// from the caller (a report's timestamp, say): no clock, no allocation, no lock, so it may run
// on the report thread, and one caller at a time.
class LogRateLimiter {
public:
    struct Admission {
        bool log;                // log this message
        uint64_t leftOutBefore;  // messages not logged before this one, to report now (if log)
    };

    explicit constexpr LogRateLimiter(uint32_t perSecond) noexcept : _perSecond(perSecond) {}

    // A clock that goes back (a new device, say) starts a new second as well.
    constexpr Admission admit(uint64_t nowNs) noexcept {
        constexpr uint64_t kSecondNs = 1'000'000'000;
        if (!_started || nowNs < _secondStartNs || nowNs - _secondStartNs >= kSecondNs) {
            _started = true;
            _secondStartNs = nowNs;
            _loggedThisSecond = 0;
        }
        if (_loggedThisSecond == _perSecond) {
            ++_leftOut;
            return {false, 0};
        }
        ++_loggedThisSecond;
        const uint64_t leftOut = _leftOut;
        _leftOut = 0;
        return {true, leftOut};
    }

private:
    uint32_t _perSecond;
    bool _started = false;
    uint64_t _secondStartNs = 0;
    uint32_t _loggedThisSecond = 0;
    uint64_t _leftOut = 0;
};

}  // namespace ZeltoTouch::Util
