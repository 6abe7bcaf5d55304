#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "Tools/Engine/SessionObserver.h"

namespace ZeltoTouch::Tools {

// Prints what a session produces as `replay` does: each event, optionally the state after each
// image frame (describe) and the final statistics (stats), as text for people or as jsonl lines
// for scripts (Tools/Formats/EventLines.h).
class ReplayPrinter final : public SessionObserver {
public:
    enum class Format { Text, JSONL };
    struct Options {
        Format format = Format::Text;
        bool describe = false;
        bool stats = false;
    };
    // `write` takes each piece of output, whole lines only.
    ReplayPrinter(Options options, std::function<void(std::string_view)> write);

    void frame(const DeliveredFrame& delivered) override;
    void finished(Pipeline& pipeline) override;

    // Whether the frame makes this printer print, so that a progress display can make way first.
    bool prints(const DeliveredFrame& delivered) const noexcept;

private:
    void line(std::string_view text);

    Options _options;
    std::function<void(std::string_view)> _write;
    uint64_t _firstTimestampNs = 0;
};

}  // namespace ZeltoTouch::Tools
