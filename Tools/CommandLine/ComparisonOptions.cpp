/*
 * Registers, on one CLI11 command, the options that state what two runs compare: the required
 * positional recordings (one or two), --settings, --set, --against and --compare-set, each state
 * write checked by StateWrite::parse as it is read. addComparisonOptions runs before parsing fills
 * ComparedRuns. checkComparison runs afterward and turns its refusal into a usage error.
 */
#include "Tools/CommandLine/ComparisonOptions.h"

#include <string>

#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {

void addComparisonOptions(CLI::App& command, ComparedRuns& compared, std::string_view positional,
                          std::string_view recordingsHelp) {
    command.add_option(std::string(positional), compared.paths, std::string(recordingsHelp))
        ->required()
        ->expected(1, 2);
    addSettingsOption(command, compared.settingsFiles);
    addStateWriteOption(command, compared.sets,
                        "before both runs, held for the whole replay (with one recording and neither --against nor "
                        "--compare-set: before the second run, the first being the defaults)");
    // One validator serves both options; parse's result is discarded, since only its throwing
    // matters.
    const auto checked = checkedBy([](const std::string& text) { StateWrite::parse(text); }, "KEY=VALUE");
    command.add_option("--against", compared.against,
                       "KEY=VALUE written before the first run instead of --settings and --set (repeatable)")
        ->type_name("KEY=VALUE")
        ->check(checked)
        ->allow_extra_args(false);
    command.add_option("--compare-set", compared.compareSets,
                       "KEY=VALUE written before the second run after --settings and --set (repeatable)")
        ->type_name("KEY=VALUE")
        ->check(checked)
        ->allow_extra_args(false);
}

void checkComparison(const ComparedRuns& compared, bool mustCompare) {
    // The refusal's two strings become the ValidationError's name and message, so CLI11 reports it
    // like any other bad option.
    if (const auto refused = compared.refusal(mustCompare)) throw CLI::ValidationError(refused->first, refused->second);
}

}  // namespace ZeltoTouch::Tools
