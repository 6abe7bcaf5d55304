#pragma once

#include <functional>
#include <string>

#include "Tools/Engine/LiveSession.h"
#include "Tools/Files/OutputFile.h"

namespace ZeltoTouch::Tools {

// Saves a live session's recording to its file, on a signal meanwhile and at the end; each save
// replaces the last, and `saved` tells the user where it went.
class RecordingSaver {
public:
    using Saved = std::function<void(const OutputFile& file, const std::string& container)>;

    RecordingSaver(LiveSession& session, OutputFile& file, Saved saved)
        : _session(session), _file(file), _saved(std::move(saved)) {}

    // Throws std::runtime_error when the plug-in gives no recording or the file cannot be written.
    void save();
    // For a save the session outlives: a failure is said on stderr and the session goes on.
    void saveMeanwhile() noexcept;

private:
    LiveSession& _session;
    OutputFile& _file;
    Saved _saved;
};

}  // namespace ZeltoTouch::Tools
