// What a person types: tuning keys and values, option values, commands, and the help and
// statuses that answer them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Shared/Algs/Algs.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/CommandLine/NearestName.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Exit status for arguments refused before any work, as opposed to 0 for success and 1 for a
// failed command.
constexpr int kUsageError = 2;
// Every command whose help, exit-status text and manual section are checked below.
constexpr const char* kCommands[] = {"demo",    "run",  "devices", "emulate", "replay", "render", "info",
                                     "migrate", "inspect", "params", "synth", "score"};

TEST(StateWrites, ValuesAreCheckedAgainstTheKeysType) {
    using PV = PropertyValue;
    // Each row is the typed assignment, the key it must resolve to, and the value it must parse
    // to. The "Pipeline." prefix is stripped, a switch keeps 0 as a number but true as a Bool, and
    // 4294967295 is the largest millisecond count accepted.
    const std::tuple<const char*, const char*, PV> accepted[] = {
        {"Algs.EnableTapSuppression=0", "Algs.EnableTapSuppression", PV::fromUInt64(0)},
        {"Algs.EnableTapSuppression=true", "Algs.EnableTapSuppression", PV::fromBool(true)},
        {"Pipeline.Algs.EnableHoldSuppression=1", "Algs.EnableHoldSuppression", PV::fromUInt64(1)},
        {"Algs.HoldTimeoutMilliseconds=4294967295", "Algs.HoldTimeoutMilliseconds", PV::fromUInt64(4294967295u)},
        {"Algs.ActivationThreshold=-12.5", "Algs.ActivationThreshold", PV::fromDouble(-12.5)},
        {"Algs.VirtualNormalizationFactors.22=2.5", "Algs.VirtualNormalizationFactors.22", PV::fromDouble(2.5)},
        {"Algs.ResetEventStats=a=b", "Algs.ResetEventStats", PV::string("a=b")},  // split at the first "="
    };
    for (const auto& [assignment, key, value] : accepted) {
        const StateWrite write = StateWrite::parse(assignment);
        EXPECT_EQ(write.key, key) << assignment;
        // Values are compared through their description text, so type and contents must match
        // together.
        EXPECT_EQ(write.value.description(), value.description()) << assignment;
    }
    // A switch takes 0, 1, true or false, nothing that would read as "off" by accident; keys only
    // the writable ones, by their exact names.
    for (const char* refused :
         {"Algs.EnableTapSuppression=yes", "Algs.EnableTapSuppression=1e400", "Algs.EnableTapSuppression=NaN",
          "Algs.EnableTapSuppression=\"1\"", "Algs.EnableTapSuppression=2", "Algs.EnableTapSuppression=",
          "Algs.HoldTimeoutMilliseconds=-1", "Algs.HoldTimeoutMilliseconds=4294967296",
          "Algs.HoldTimeoutMilliseconds=2.5", "Algs.HoldTimeoutMilliseconds=true", "Algs.ActivationThreshold=1e39",
          "Algs.EventStats=1", "EnableTapSuppression=0", "Algs.VirtualNormalizationFactors.23=1",
          "Algs.VirtualNormalizationFactors.1x=1", "Algs.VirtualNormalizationFactors.=1", "novalue", "=1"}) {
        // Among the refused: a millisecond count one past 4294967295, a key without the "Algs."
        // prefix, and factor index 23, one past the last entry.
        EXPECT_THROW(StateWrite::parse(refused), std::invalid_argument) << refused;
    }
}

TEST(StateWrites, AnUnknownKeyIsAnsweredWithTheNearestAndTheList) {
    const std::string message =
        thrownMessage<std::invalid_argument>([] { StateWrite::parse("Algs.EnableTapSupression=0"); });
    EXPECT_THAT(message, HasSubstr("unknown tunable key \"Algs.EnableTapSupression\"; did you mean "
                                   "\"Algs.EnableTapSuppression\"?"));
    // Besides the suggestion, the message lists every writable key.
    for (const std::string& name : writableKeyNames()) EXPECT_THAT(message, HasSubstr(name));
    const std::vector<std::string> names{"replay", "render", "inspect"};
    // "RENDR" still finds "render", so case does not stop a match. A name far from every candidate
    // gets no suggestion at all.
    EXPECT_EQ(nearestName("replai", names), "replay");
    EXPECT_EQ(nearestName("RENDR", names), "render");
    EXPECT_EQ(nearestName("frobnicate", names), std::nullopt);
}

// A key that cannot be written or read as asked says why in the table's own terms: never
// suggesting the key typed, giving the factor table's range, calling a read-only key read-only
// and a write-only one write-only; demo --get checks its keys before the session.
TEST(StateWrites, RefusedKeysSayWhyInTheTablesTerms) {
    const struct {
        bool read;
        const char* key;
        std::string says, never;
    } cases[] = {
        {false, "Algs.VirtualNormalizationFactors.N",
         "Algs.VirtualNormalizationFactors.N takes an index N from 0 to 22", "did you mean"},
        {false, "Algs.VirtualNormalizationFactors.30", "from 0 to 22", "did you mean"},
        {false, "Algs.VirtualNormalizationFactors.1x", "from 0 to 22", "did you mean"},
        {false, "Algs.EventStats", "tunable key \"Algs.EventStats\" is read-only", "ResetEventStats"},
        {false, "Algs.DebugInfo", "is read-only", "unknown"},
        {false, "Algs.EnableTapSuppresion", "did you mean \"Algs.EnableTapSuppression\"?", "Readable"},
        {true, "Algs.ResetEventStats", "tunable key \"Algs.ResetEventStats\" is write-only", "unknown"},
        {true, "Pipeline.Algs.VirtualNormalizationFactors.23", "from 0 to 22", "did you mean"},
        {true, "Algs.EventStat", "did you mean \"Algs.EventStats\"?", "Writable"},
        {true, "Algs.Bogus", "unknown tunable key \"Algs.Bogus\"; the nearest key is \"Algs.", "did you mean"},
    };
    // Read cases go through readableHostKey. Write cases append "=1" and go through
    // StateWrite::parse, so each key meets the check of its own direction.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string message = thrownMessage<std::invalid_argument>([&] {
            // Both branches are cast to void so the conditional has one type and can be used as a
            // statement.
            c.read ? (void)readableHostKey(c.key) : (void)StateWrite::parse(std::string(c.key) + "=1");
        });
        EXPECT_THAT(message, HasSubstr(c.says));
        EXPECT_THAT(message, Not(HasSubstr(c.never)));
    }
    // Readable keys reach the host by its names; the host's own keys pass as typed.
    EXPECT_EQ(readableHostKey("Algs.EventStats"), "Pipeline.Algs.EventStats");
    EXPECT_EQ(readableHostKey("Pipeline.Algs.VirtualNormalizationFactors.22"),
              "Pipeline.Algs.VirtualNormalizationFactors.22");
    EXPECT_EQ(readableHostKey("Version"), "Version");

    // The bad --get key is refused before the demo session starts, so nothing reaches standard
    // output.
    const ToolRun get = runTool({"demo", "--get", "Algs.Bogus"});
    EXPECT_EQ(get.status, kUsageError);
    EXPECT_EQ(get.out, "");
    EXPECT_THAT(get.err, HasSubstr("--get: unknown tunable key \"Algs.Bogus\""));
}

// The list comes from the algorithm's own table, with the defaults a fresh algorithm reads.
TEST(ParamsCommand, ListsEveryKeyOfTheAlgorithmWithItsDefault) {
    const ToolRun json = runTool({"params", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The JSON list must hold exactly one entry per key of Algs::stateKeys(), in the same order,
    // so index i matches on both sides.
    const PropertyValue keys = PropertyValue::fromJSON(json.out).get("keys");
    ASSERT_EQ(keys.count(), Algs::stateKeys().size()) << json.out;
    const ToolRun text = runTool({"params"});
    ASSERT_EQ(text.status, 0) << text.err;
    // A newly constructed algorithm provides the defaults that the listed ones are compared
    // against.
    const Algs fresh;
    for (size_t i = 0; i < keys.count(); ++i) {
        const AlgsStateKey& key = Algs::stateKeys()[i];
        const PropertyValue listed = keys.at(i);
        SCOPED_TRACE(key.key);
        EXPECT_EQ(listed.get("key").stringView(), "Algs." + std::string(key.key));
        EXPECT_EQ(listed.get("affects").stringView(), key.affects);
        EXPECT_THAT(text.out, HasSubstr("Algs." + std::string(key.key) + "\n"));
        const PropertyValue fallback = listed.get("default");
        // Only numeric defaults are compared with what the fresh algorithm reads; others are
        // skipped.
        if (fallback.isNumber()) {
            EXPECT_EQ(fallback.toDouble(), fresh.getState(std::string(key.key)).toDouble());
        }
    }
    // The last key's default must have one element per virtual pixel.
    EXPECT_EQ(keys.at(Algs::stateKeys().size() - 1).get("default").count(), static_cast<size_t>(kVirtualPixelCount));
}

// Every command refuses a value it cannot take before it starts: nothing printed, nothing written,
// a usage error naming the problem; a bad --set in the words of the key's check.
TEST(OptionValues, ValuesTheCommandCannotTakeAreRefusedWithReadableLimits) {
    const TemporaryDirectory folder;
    // One small recording shared by every case, and the only file the folder may end up holding.
    const std::string recording = folder.write("session.json", recordScript("tap play-pause 120ms\nidle 100ms\n"));
    const std::string misspelt = "Algs.EnableTapSupression=0";
    // The expected text is built from the parser's own message, so it follows that message's
    // wording.
    const std::string unknownKey =
        "--set: " + thrownMessage<std::invalid_argument>([&] { StateWrite::parse(misspelt); }) + "\n";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"replay", recording, "--speed", "nan"}, "--speed: nan is not a number from 0.001 to 1000\n"},
        {{"replay", recording, "--speed", "1e-30"}, "--speed: 1e-30 is not a number from 0.001 to 1000\n"},
        {{"replay", recording, "--speed", "1e400"}, "--speed: 1e400 is not a number from 0.001 to 1000\n"},
        {{"replay", recording, "--speed", "0"}, "--speed: 0 is not a number from 0.001 to 1000\n"},
        {{"replay", recording, "--max-wait", "nan"}, "--max-wait: nan is not a number from 0 to 1000000\n"},
        {{"emulate", recording, "--speed", "1e-30"}, "--speed: 1e-30 is not a number from 0.001 to 1000\n"},
        {{"emulate", recording, "--speed", "nan"}, "--speed: nan is not a number from 0.001 to 1000\n"},
        {{"emulate", recording, "--max-wait", "inf"}, "--max-wait: inf is not a number from 0 to 1000000\n"},
        {{"render", recording, "--frame", ""}, "--frame: must not be empty\n"},
        {{"replay", recording, "--format", "xml"}, "--format: xml not in {text,jsonl}\n"},
        {{"replay", recording, "--fast", "--speed", "2"}, "--speed excludes --fast\n"},
        {{"replay", recording, "--fast", "--set", misspelt}, unknownKey},
        {{"inspect", recording, "-o", folder.path("report.html"), "--set", "Algs.EnableTapSuppression=yes"},
         "--set: invalid value \"yes\" for Algs.EnableTapSuppression: expected 0, 1, true or false\n"},
        {{"demo", "--record", folder.path("demo.json"), "--set", misspelt}, unknownKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, kUsageError);
        EXPECT_EQ(run.out, "");
        // The message must appear as a whole line of standard error. Its trailing newline is cut
        // because lines() drops newlines.
        EXPECT_THAT(lines(run.err), ::testing::Contains(c.message.substr(0, c.message.size() - 1)));
    }
    // No refused command, the inspect and demo cases included, may leave a report or recording
    // behind.
    EXPECT_THAT(namesIn(folder.path()), ::testing::ElementsAre("session.json"));
    // The upper end of the --speed range, 1000, is accepted and the replay succeeds.
    EXPECT_EQ(runTool({"replay", recording, "--speed", "1000"}).status, 0);
}

TEST(CommandLine, UnknownCommandsVersionHelpAndStatuses) {
    const ToolRun typo = runTool({"replai", "x.json"});
    EXPECT_EQ(typo.status, kUsageError);
    // A misspelt command gets the nearest command name. A name near none of them gets the full
    // list instead.
    EXPECT_THAT(typo.err, HasSubstr("unknown command 'replai'; did you mean 'replay'?\n"));
    EXPECT_THAT(runTool({"frobnicate"}).err, HasSubstr("unknown command 'frobnicate'; the commands are: demo run"));

    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version line is built from the version the build passes in.
    EXPECT_EQ(version.out, std::string("zelto-touch ") + ZELTO_TOUCH_VERSION + "\n");

    for (const char* command : kCommands) {
        const ToolRun help = runTool({command, "--help"});
        SCOPED_TRACE(command);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, HasSubstr(std::string("Usage: zelto-touch ") + command));
        // Help names the program as zelto-touch, never by the path of the binary that was run.
        EXPECT_THAT(help.out, Not(HasSubstr(ZELTO_TOUCH_BIN)));
        EXPECT_THAT(help.out, HasSubstr("Exit status:\n  0  success\n  1  the command failed"));
    }
    // A command with its required argument missing is a usage error too.
    EXPECT_EQ(runTool({"replay"}).status, kUsageError);  // FILE missing
}

// The help names only what exists: the commands the top line mentions, each place of a positional
// taking two files, and in params' note every command that takes --set.
TEST(CommandLine, HelpNamesOnlyWhatExists) {
    const ToolRun top = runTool({"--help"});
    ASSERT_EQ(top.status, 0);
    const std::string summary = lines(top.out).at(0);
    // The regex captures each parenthesised run of lowercase words and commas in the first help
    // line. Every word found must be a command whose --help succeeds.
    const std::regex named(R"(\(([a-z, ]+)\))");
    size_t mentioned = 0;
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), named); it != std::sregex_iterator(); ++it) {
        // Commas become spaces so the stream reads one command name per word.
        std::istringstream words(std::regex_replace((*it)[1].str(), std::regex(","), " "));
        for (std::string word; words >> word; ++mentioned) {
            EXPECT_EQ(runTool({word, "--help"}).status, 0) << word << " is named in: " << summary;
        }
    }
    // At least five names must be found, so a summary the regex no longer matches cannot pass by
    // checking nothing.
    EXPECT_GE(mentioned, 5u) << summary;

    // Commands that take a second file show it as an optional bracketed argument, never with a
    // "(1x)" note.
    for (const auto& [command, usage] : {std::pair{"diff", "RECORDING [RECORDING]"}, {"inspect", "FILE [FILE]"}}) {
        const ToolRun help = runTool({command, "--help"});
        EXPECT_THAT(help.out, HasSubstr(std::string("Usage: zelto-touch ") + command + " [OPTIONS] " + usage + "\n"));
        EXPECT_THAT(help.out, Not(HasSubstr("(1x)")));
    }

    std::vector<std::string> writers;
    for (const std::string command : {"demo", "run", "replay", "inspect", "score", "sweep", "diff", "info", "render"}) {
        // A command counts as a writer when its help has an option line starting with "  --set ".
        if (runTool({command, "--help"}).out.find("\n  --set ") != std::string::npos) writers.push_back(command);
    }
    // At least six of the nine commands tried must take --set, so the check on params' note is not
    // vacuous.
    EXPECT_GE(writers.size(), 6u);
    const std::string params = runTool({"params"}).out;
    const size_t note = params.find("Write a key with --set KEY=VALUE (");
    ASSERT_NE(note, std::string::npos) << params;
    // Cuts out the note from its opening text up to its closing parenthesis, which is where the
    // commands are listed.
    const std::string listed = params.substr(note, params.find(')', note) - note);
    for (const std::string& command : writers) EXPECT_THAT(listed, HasSubstr(command)) << listed;
}

// A count of one reads in the singular.
TEST(CommandLine, CountsOfOneReadInTheSingular) {
    const TemporaryDirectory folder;
    const std::string recording =
        folder.write("hold.json", recordScript("idle 100ms\nhold play-pause 900ms\nidle 300ms\n"));
    // Sweeping a single recording under the default setting gives a count of one for both.
    const ToolRun sweep = runTool({"sweep", recording});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    EXPECT_THAT(lines(sweep.out).at(0), ::testing::MatchesRegex(R"(1 recording \(0 labelled, .*\), 1 setting)"));
    // The two runs differ only in the hold timeout, 500 against 600, which changes exactly one
    // event of the hold.
    const ToolRun diff = runTool({"diff", recording, "--against", "Algs.HoldTimeoutMilliseconds=500", "--set",
                                  "Algs.HoldTimeoutMilliseconds=600"});
    EXPECT_THAT(diff.out, HasSubstr("1 event differs (times from the first run's first frame):\n")) << diff.out;
}

// Completion and the manual are both read from the binary's own help, so each command is in them.
TEST(CommandLine, CompletionAndManualFollowTheCommandsOwnHelp) {
    const auto complete = [](const std::string& words) {
        // Sources the completion script, sets COMP_WORDS to the binary followed by the typed
        // words, and points COMP_CWORD at the last word. It then calls the completion function and
        // prints COMPREPLY.
        const std::string script = std::string("source ") + ZELTO_COMPLETION + "; COMP_WORDS=(" + ZELTO_TOUCH_BIN + " " +
                                   words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zelto_touch; echo ${COMPREPLY[*]}";
        const ToolRun run = runProgram("/bin/bash", {"-c", script});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    EXPECT_EQ(complete("re"), "replay render\n");
    EXPECT_EQ(complete("pa"), "params\n");
    EXPECT_EQ(complete("replay --fo"), "--format\n");
    // An empty last word after --format offers every format value.
    EXPECT_EQ(complete("replay --format ''"), "text jsonl\n");
    // Key completions end with "=" so a value can be typed straight after.
    EXPECT_EQ(complete("demo --set Algs.Enable"), "Algs.EnableHoldSuppression= Algs.EnableTapSuppression=\n");

#ifdef ZELTO_MAN_PAGE
    // The manual is checked only in builds that define its path.
    const std::string manual = readText(ZELTO_MAN_PAGE);
    for (const char* command : kCommands) {
        // Each command needs its own section heading in the manual's form.
        EXPECT_THAT(manual, HasSubstr(std::string(".SS \"zelto-touch ") + command + ":\"")) << command;
    }
    EXPECT_THAT(manual, HasSubstr(".SS \"Exit status:\""));
#endif
}

}  // namespace
}  // namespace ZeltoTouch::Tools
