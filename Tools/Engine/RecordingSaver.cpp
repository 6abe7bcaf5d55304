/*
 * Writes the session's recording to the output file and then reports where it went; saveMeanwhile
 * turns any failure of that into a line on stderr.
 */
#include "Tools/Engine/RecordingSaver.h"

#include <stdexcept>

#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {

void RecordingSaver::save() {
    const std::string container = _session.recording();
    _file.write(container);
    _saved(_file, container);
}

void RecordingSaver::saveMeanwhile() noexcept {
    try {
        save();
    } catch (const std::exception& error) {
        printText(stderr, "%s\n", error.what());
    }
}

}  // namespace ZeltoTouch::Tools
