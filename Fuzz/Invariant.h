#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ZeltoTouch::Fuzz {

// A property the target checks on every input was broken: abort, so that the fuzzer keeps the
// input that broke it, after saying which property and, where it helps, for which key or text.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    fprintf(stderr, "invariant broken: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    abort();
}

}  // namespace ZeltoTouch::Fuzz
