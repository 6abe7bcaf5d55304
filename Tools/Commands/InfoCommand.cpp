// zelto-touch info: what a recording holds.
#include <cstdio>
#include <string>

#include "Tools/CommandLine/CommandSupport.h"
#include "Tools/CommandLine/FormatOption.h"
#include "Tools/Formats/ResultWriters.h"
#include "Tools/Commands.h"
#include "Tools/Files/RecordingFile.h"
#include "Tools/Formats/RecordingSummary.h"
#include "Tools/Formats/ValueText.h"

namespace ZeltoTouch::Tools {
namespace {

// Info prints only text or JSON; --format is parsed against this set.
const OutputFormats kInfoFormats{OutputFormat::Text, OutputFormat::JSON};

struct InfoSettings {
    std::string path;
    uint64_t maxSize = kDefaultMaxRecordingFileSize;
    std::string format = "text";  // one of kInfoFormats
};

// Loads the recording within the size limit and summarises it, passing the container version the
// file declared. Text is printed for "text"; the only other format in kInfoFormats, JSON, is
// printed otherwise.
void info(const InfoSettings& settings) {
    const RecordingFile file = loadRecordingFile(settings.path, settings.maxSize);
    const RecordingSummary summary = RecordingSummary::of(file.recording, file.containerVersion);
    if (kInfoFormats.parse(settings.format) == OutputFormat::Text) {
        writeText(stdout, summary.text());
        return;
    }
    // Written as it is built: the JSON form holds every value whole.
    writeText(stdout, jsonDocumentText([&summary](auto& writer) { summary.writeJSON(writer); }));
}

}  // namespace

void addInfoCommand(CLI::App& app) {
    auto settings = std::make_shared<InfoSettings>();
    CLI::App* command = app.add_subcommand(
        "info",
        "Summarise a recording: container version, frame counts by kind, time span, image frame-number gaps, "
        "state keys written and firmware events");
    // The footer's numbers come from the same constants that shorten long values, so the help text
    // matches what the text form prints.
    command->footer(format(
        "Long values: in the text form, a value whose JSON is longer than %zu bytes shows its start and what it "
        "holds,\nas in [0.5, 0.5, ... 4000000 numbers, 16.0 MB]: an array its first %zu elements, an object its first "
        "%zu members,\na string its first %zu characters, then the count of elements, members or characters and the "
        "size of its JSON.\n--format json prints every value whole.",
        kLongValueBytes, kShownElements, kShownElements, kShownCharacters));
    // The recording path is a required positional argument.
    command->add_option("FILE", settings->path, "Recording container (JSON, version 0, 1 or 2)")->required();
    addFormatOption(*command, settings->format, kInfoFormats,
                    "text is readable, json one object with every gap, state write and firmware event");
    addMaxSizeOption(*command, settings->maxSize);
    // Any failure while loading or printing is reported through runCommand.
    command->callback([settings] {
        runCommand([&] { processRecording(settings->path, [&] { info(*settings); }); });
    });
}

}  // namespace ZeltoTouch::Tools
