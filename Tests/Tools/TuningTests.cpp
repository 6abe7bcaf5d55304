// Tuning files: what a line may hold, where the files live and which wins, and that every command
// takes a file as the same list of --set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Host/Format.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Files/TuningFile.h"
#include "Tools/Files/TuningLocations.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Renders each kept setting as "LINE KEY=VALUE", so the tests can compare which lines were kept,
// and from where, against plain strings. Errors are checked apart from this.
std::vector<std::string> placesOf(const TuningFile& file) {
    std::vector<std::string> places;
    for (const TuningSetting& setting : file.settings) {
        places.push_back(format("%zu %s", setting.line, setting.assignment));
    }
    return places;
}

TEST(TuningFile, LinesAreSettingsCommentsOrErrorsWithTheirPlace) {
    const struct {
        const char* text;
        std::vector<std::string> settings;  // "LINE KEY=VALUE"
        std::vector<std::string> errors;    // the start of each
    } cases[] = {
        {"# comment\n\n   # indented comment\nAlgs.ActivationThreshold=250\n", {"4 Algs.ActivationThreshold=250"}, {}},
        // Whitespace around "=" and at the ends goes, CRLF included; a host key keeps its spelling.
        {" \tAlgs.HoldTimeoutMilliseconds \t=  400 \r\nPipeline.Algs.EnableTapSuppression=true",
         {"1 Algs.HoldTimeoutMilliseconds=400", "2 Pipeline.Algs.EnableTapSuppression=true"}, {}},
        // Every error is listed with --set's own message, and the good lines around them are kept.
        {"Algs.ActivationThresold=250\nAlgs.ActivationThreshold=200\nAlgs.HoldTimeoutMilliseconds=-1\nno equals\n",
         {"2 Algs.ActivationThreshold=200"},
         {"f:1: unknown tunable key \"Algs.ActivationThresold\"; did you mean \"Algs.ActivationThreshold\"?",
          "f:3: invalid value \"-1\" for Algs.HoldTimeoutMilliseconds: expected a whole number",
          "f:4: invalid state write \"no equals\" (expected KEY=VALUE"}},
        // No comment after a value, no section headers: refused, not cut or skipped.
        {"Algs.ActivationThreshold=250 # lab\n[Tuning]\n=5\n",
         {},
         {"f:1: invalid value \"250 # lab\"", "f:2: invalid state write \"[Tuning]\"", "f:3: invalid state write"}},
        {"", {}, {}},
    };
    // Settings must match in count and order. Errors are matched by prefix, because messages go on
    // past the part checked here (for example after "(expected KEY=VALUE").
    for (const auto& c : cases) {
        const TuningFile file = TuningFile::parse(c.text, "f");
        EXPECT_THAT(placesOf(file), ElementsAreArray(c.settings)) << c.text;
        // ASSERT rather than EXPECT, so the indexed loop below never reads past the errors that
        // were found.
        ASSERT_EQ(file.errors.size(), c.errors.size()) << c.text;
        for (size_t i = 0; i < c.errors.size(); ++i) EXPECT_THAT(file.errors[i], StartsWith(c.errors[i])) << c.text;
    }
}

TEST(TuningFile, WhatIsReadIsBounded) {
    const std::string longLine = "Algs.ActivationThreshold=" + std::string(kMaxTuningLineLength, '1');
    EXPECT_THAT(TuningFile::parse("Algs.ActivationThreshold=1\n" + longLine + "\n", "f").errors,
                ElementsAre(format("f:2: line longer than %zu characters", kMaxTuningLineLength)));

    std::string garbage;
    // Each "x" line is an error of its own. Reading stops after kMaxTuningErrors of them and adds
    // one closing notice with no line number, giving kMaxTuningErrors + 1 errors in all.
    for (size_t i = 0; i < kMaxTuningErrors + 50; ++i) garbage += "x\n";
    const TuningFile refused = TuningFile::parse(garbage, "f");
    ASSERT_EQ(refused.errors.size(), kMaxTuningErrors + 1);
    EXPECT_EQ(refused.errors.back(), format("f: stopped reading after %zu errors", kMaxTuningErrors));

    const TemporaryDirectory folder;
    // The file is one byte over kMaxTuningFileSize and holds only '#'. The one error expected is
    // the size refusal, so the size is checked before any line is parsed.
    const std::string large = folder.write("large.conf", std::string(kMaxTuningFileSize + 1, '#'));
    EXPECT_THAT(TuningFile::read(large).errors,
                ElementsAre(format("cannot read %s: it is larger than %ju bytes (a tuning file holds a few lines)",
                                   large, kMaxTuningFileSize)));
    // A missing file is reported with its path and the system's own message for that error.
    EXPECT_THAT(TuningFile::read(folder.path("missing.conf")).errors,
                ElementsAre("cannot read " + folder.path("missing.conf") + ": No such file or directory"));
}

// The paths of the files read, relative to the folder that holds both tuning.d folders.
std::vector<std::string> relative(const std::vector<TuningFolders::File>& files, const TemporaryDirectory& root) {
    std::vector<std::string> paths;
    for (const TuningFolders::File& file : files) {
        // Each path is shown relative to the temporary root, so the expectations read as
        // "admin/..." or "vendor/...".
        std::string text = std::filesystem::relative(file.path, root.path()).string();
        // Files that this one hides are appended as " masks PATH", in the order the folders list
        // gives them.
        for (const auto& masked : file.masked) {
            text += " masks " + std::filesystem::relative(masked, root.path()).string();
        }
        paths.push_back(text);
    }
    return paths;
}

TEST(TuningFolders, FilesAreReadByNameAcrossFoldersTheLaterMaskingThenTheSensorsOwn) {
    const TemporaryDirectory root;
    root.write("vendor/20-vendor.conf", "");
    root.write("vendor/50-site.conf", "");
    root.write("admin/50-site.conf", "");
    root.write("admin/10-first.conf", "");
    root.write("admin/99-notes.txt", "");      // not a tuning file
    root.write("admin/.conf", "");             // no name
    root.write("admin/30-folder.conf/x", "");  // a folder
    root.write("vendor/sensor-SN1/10-hold.conf", "");
    root.write("admin/sensor-SN1/10-hold.conf", "");
    root.write("admin/sensor-SN1/05-own.conf", "");
    root.write("admin/sensor-SN2/10-other.conf", "");
    // Folders are listed lowest first; "absent" does not exist, and a missing folder is skipped
    // without error.
    const TuningFolders folders({root.path("vendor"), root.path("admin"), root.path("absent")});

    // Files are ordered by name across all folders, not folder by folder, so admin's 10-first
    // comes before vendor's 20-vendor. 50-site exists in both, and admin's copy wins because admin
    // is listed later.
    const std::vector<std::string> shared = {"admin/10-first.conf", "vendor/20-vendor.conf",
                                             "admin/50-site.conf masks vendor/50-site.conf"};
    // An empty sensor id gives only the shared files.
    EXPECT_THAT(relative(folders.filesFor(""), root), ElementsAreArray(shared));
    std::vector<std::string> sensor = shared;
    // A sensor's own files come after every shared file, sorted by name and masked the same way
    // across the sensor-SN1 folders.
    sensor.insert(sensor.end(), {"admin/sensor-SN1/05-own.conf",
                                 "admin/sensor-SN1/10-hold.conf masks vendor/sensor-SN1/10-hold.conf"});
    EXPECT_THAT(relative(folders.filesFor("SN1"), root), ElementsAreArray(sensor));
    // SN3 has no sensor folder, so it gets the shared files alone.
    EXPECT_THAT(relative(folders.filesFor("SN3"), root), ElementsAreArray(shared));
    sensor.push_back("admin/sensor-SN2/10-other.conf");
    // allFiles adds every sensor folder's files, SN2's after SN1's.
    EXPECT_THAT(relative(folders.allFiles(), root), ElementsAreArray(sensor));
}

TEST(TuningFolders, ASessionsWritesTakeTheLastWordFromTheSensorThenTheCommandLine) {
    const TemporaryDirectory root;
    root.write("vendor/50-site.conf", "Algs.HoldTimeoutMilliseconds=900\n");  // masked: never read
    root.write("admin/50-site.conf", "Algs.ActivationThreshold=200\nAlgs.HoldTimeoutMilliseconds=500\n");
    root.write("admin/sensor-SN1/10-own.conf", "Algs.ActivationThreshold=250\n");
    const std::string extra = root.write("extra.conf", "Algs.EnableTapSuppression=0\n");
    const TuningFolders folders({root.path("vendor"), root.path("admin")});
    // Flattens a session's writes into "key=value" strings, using each value's description, so
    // their order can be checked.
    const auto assignments = [&](const SessionTuning& tuning, std::string_view sensor) {
        std::vector<std::string> texts;
        for (const StateWrite& write : tuning.writes(folders, sensor)) {
            texts.push_back(write.key + "=" + write.value.description());
        }
        return texts;
    };
    // ActivationThreshold is written three times, in order: 200 from the shared site file, 250
    // from SN1's own file, then 300 from the command line, with the extra file's write just before
    // that. The last write is the one that stands.
    EXPECT_THAT(assignments({{extra}, {"Algs.ActivationThreshold=300"}, true}, "SN1"),
                ElementsAre("Algs.ActivationThreshold=200", "Algs.HoldTimeoutMilliseconds=500",
                            "Algs.ActivationThreshold=250", "Algs.EnableTapSuppression=0",
                            "Algs.ActivationThreshold=300"));
    // With the third member false, the folder files are left out and only the extra file's line is
    // written.
    EXPECT_THAT(assignments({{extra}, {}, false}, "SN1"), ElementsAre("Algs.EnableTapSuppression=0"));

    // A default SessionTuning reads the folders, so a bad file in SN1's folder makes writes throw,
    // naming that file and line.
    root.write("admin/sensor-SN1/20-bad.conf", "Algs.Nothing=1\n");
    EXPECT_THAT(thrownMessage<std::runtime_error>([&] { assignments({}, "SN1"); }),
                StartsWith(root.path("admin/sensor-SN1/20-bad.conf") + ":1: unknown tunable key"));
    // SN2 never reads SN1's folder, so the same bad file does not affect it.
    EXPECT_NO_THROW(assignments({}, "SN2"));
}

TEST(TuningFolders, ASensorIsKnownByItsUniqueIdElseItsPortAsAFolderName) {
    const struct {
        const char* uniqueID;
        const char* physicalPath;
        const char* id;
    } cases[] = {
        {"5A54-0042", "usb-0000:00:14.0-1/input0", "5A54-0042"},
        {"", "usb-0000:00:14.0-1/input0", "usb-0000:00:14.0-1_input0"},
        {"../../etc", "", ".._.._etc"},
        {"..", "", ""},
        {"", "", ""},
    };
    // A unique id, when set, is used as it stands. Otherwise the port path is used with each '/'
    // replaced by '_'. "../../etc" becomes ".._.._etc", so it cannot leave the tuning folder. A
    // bare ".." or two empty fields give an empty id, which means no sensor folder.
    for (const auto& c : cases) {
        Platform::HidrawIdentity identity;
        identity.uniqueID = c.uniqueID;
        identity.physicalPath = c.physicalPath;
        EXPECT_EQ(sensorTuningID(identity), c.id) << c.uniqueID << " " << c.physicalPath;
    }
}

TEST(TuningCommand, CheckListsEveryErrorAndShowPrintsTheWinnersWhereTheyStand) {
    const TemporaryDirectory root;
    root.write("vendor/50-site.conf", "Algs.HoldTimeoutMilliseconds=900\n");
    const std::string site =
        root.write("admin/50-site.conf", "# lab\nAlgs.ActivationThreshold=200\nAlgs.HoldTimeoutMilliseconds=500\n");
    // The sensor folder is named with the already converted id "SN_1", which show must reach from
    // "SN/1".
    const std::string own = root.write("admin/sensor-SN_1/10-own.conf", "Algs.ActivationThreshold = 250\n");
    // Each --folder adds a folder in the same lowest-first order as TuningFolders.
    const std::vector<std::string> folders = {"--folder", root.path("vendor"), "--folder", root.path("admin")};

    std::vector<std::string> check = {"tuning", "check"};
    check.insert(check.end(), folders.begin(), folders.end());
    const ToolRun ok = runTool(check);
    EXPECT_EQ(ok.status, 0) << ok.err;
    // check reads admin/50-site.conf (2 settings) and the sensor file (1 setting). vendor's
    // 50-site.conf is masked and never counted.
    EXPECT_EQ(ok.out, "ok: 2 files, 3 settings\n");  // the masked file is not read

    // The "/" in "SN/1" is converted as in sensorTuningID, giving SN_1 and so the folder
    // sensor-SN_1.
    std::vector<std::string> show = {"tuning", "show", "--sensor-id", "SN/1"};
    show.insert(show.end(), folders.begin(), folders.end());
    const ToolRun shown = runTool(show);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "# Sensor SN_1: its own files in sensor-SN_1/\n"
                         "# 2 files, in the order read:\n"
                         "#   " + site + "\n"
                         "#     masks " + root.path("vendor/50-site.conf") + "\n"
                         "#   " + own + "\n"
                         "\n# " + site + ":3\nAlgs.HoldTimeoutMilliseconds=500\n"
                         "\n# " + own + ":1\nAlgs.ActivationThreshold=250\n");
    // What show prints is a tuning file itself.
    const std::string printed = root.write("printed.conf", shown.out);
    // Every header line of show's output begins with '#', so reading the output back finds exactly
    // the 2 settings.
    EXPECT_EQ(runTool({"tuning", "check", printed}).out, "ok: 1 file, 2 settings\n");

    const std::string bad = root.write("bad.conf", "Algs.ActivationThreshold=x\nAlgs.Nothing=1\n");
    // Given explicit files, check reads those alone. It exits 1, prints each error, and ends with
    // a count that leaves out the clean site file.
    const ToolRun refused = runTool({"tuning", "check", bad, site});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    const std::vector<std::string> errors = lines(refused.err);
    ASSERT_EQ(errors.size(), 3u) << refused.err;
    EXPECT_THAT(errors[0], StartsWith(bad + ":1: invalid value \"x\" for Algs.ActivationThreshold"));
    EXPECT_THAT(errors[1], StartsWith(bad + ":2: unknown tunable key \"Algs.Nothing\""));
    EXPECT_EQ(errors[2], "2 errors in 1 file");
}

// The kind and region of each event line of replay's or demo's text.
std::vector<std::string> eventsIn(const std::string& output) {
    // Matches lines such as "  1.234 s  tap volume up", capturing the kind and then up to two
    // lowercase words as the region. Lines that do not match, such as "set ..." lines, are
    // skipped.
    static const std::regex eventLine(R"( *\d+\.\d{3} s  (\S+) *([a-z-]+(?: [a-z]+)?)?.*)");
    std::vector<std::string> events;
    for (const std::string& line : lines(output)) {
        std::smatch match;
        // The region group may be empty, giving "KIND/".
        if (std::regex_match(line, match, eventLine)) events.push_back(match[1].str() + "/" + match[2].str());
    }
    return events;
}

TEST(TuningCommand, ASettingsFileIsTheSameListOfSetEverywhere) {
    const TemporaryDirectory folder;
    // ActivationThreshold is set twice, so 1e9 is overridden by 180. The "=" padded with spaces
    // and the '#' line are also accepted.
    const std::string settings =
        folder.write("hold.conf", "# no holds\nAlgs.HoldTimeoutMilliseconds = 4000\nAlgs.ActivationThreshold=1e9\n"
                                  "Algs.ActivationThreshold=180\n");
    const std::string script = folder.write("session.txt", "idle 200ms\nhold play-pause 1500ms\nidle 300ms\n");

    // The demo writes the file before the session, so its recording replays to its events unaided.
    const std::string recording = folder.path("demo.json");
    const ToolRun demo = runTool({"demo", "--script", script, "--record", recording, "--settings", settings});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_THAT(demo.out, HasSubstr("set Algs.HoldTimeoutMilliseconds = 4000: accepted\n"));
    const std::vector<std::string> demoEvents = eventsIn(demo.out);
    // The script's 1500 ms hold is shorter than the 4000 ms hold timeout, so no hold starts, but
    // the touch still shows as may-begin.
    EXPECT_THAT(demoEvents, Not(::testing::Contains(StartsWith("hold-start")))) << demo.out;
    EXPECT_THAT(demoEvents, ::testing::Contains(StartsWith("may-begin"))) << demo.out;
    // The replay is given no settings. It matches the demo only because the demo stored its writes
    // in the recording, which info also shows below.
    const ToolRun replayed = runTool({"replay", "--fast", recording});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(eventsIn(replayed.out), demoEvents) << replayed.out;
    EXPECT_THAT(runTool({"info", recording}).out, HasSubstr("Algs.HoldTimeoutMilliseconds"));

    // Offline, a file means its lines as --set, before the command line's own.
    const std::string plain = folder.path("plain.json");
    ASSERT_EQ(runTool({"demo", "--script", script, "--record", plain}).status, 0);
    // The file's three lines act as three --set given in file order, ahead of the command line's
    // own --set, so the threshold ends at 190 in both runs.
    const ToolRun fromFile = runTool({"replay", "--fast", "--format", "jsonl", plain, "--settings", settings, "--set",
                                      "Algs.ActivationThreshold=190"});
    const ToolRun fromSets = runTool({"replay", "--fast", "--format", "jsonl", plain, "--set",
                                      "Algs.HoldTimeoutMilliseconds=4000", "--set", "Algs.ActivationThreshold=1e9",
                                      "--set", "Algs.ActivationThreshold=180", "--set",
                                      "Algs.ActivationThreshold=190"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, fromSets.out);
    // The settings do change what the replay produces, so the equality above is not trivially
    // true.
    EXPECT_NE(fromFile.out, runTool({"replay", "--fast", "--format", "jsonl", plain}).out);
    // diff with only --settings compares the defaults against the file's settings. Status 1 means
    // the two runs differ.
    const ToolRun diffed = runTool({"diff", plain, "--settings", settings});
    EXPECT_EQ(diffed.status, 1) << diffed.err;

    const std::string bad = folder.write("bad.conf", "Algs.HoldTimeoutMilliseconds=soon\n");
    // Every offline command that takes --settings refuses the bad value with a nonzero status,
    // naming the file and line.
    for (const char* command : {"replay", "inspect", "score", "sweep", "diff"}) {
        const ToolRun refused = runTool({command, plain, "--settings", bad});
        EXPECT_NE(refused.status, 0) << command;
        EXPECT_THAT(refused.err, HasSubstr(bad + ":1: invalid value \"soon\" for Algs.HoldTimeoutMilliseconds"))
            << command;
    }
    // A service waiting for its sensor finds a bad file at once, not when the sensor arrives.
    const ToolRun waiting = runTool({"run", "--wait", "--no-system-tuning", "--settings", bad});
    EXPECT_EQ(waiting.status, 1) << waiting.err;
    EXPECT_THAT(waiting.err, HasSubstr(bad + ":1: invalid value \"soon\""));
}

}  // namespace
}  // namespace ZeltoTouch::Tools
