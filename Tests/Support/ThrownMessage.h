#pragma once

#include <string>

namespace ZeltoTouch::Testing {

// The text of the E that f throws, or "(no error)"; any other exception fails the test.
template <typename E, typename F>
std::string thrownMessage(F f) {
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace ZeltoTouch::Testing
