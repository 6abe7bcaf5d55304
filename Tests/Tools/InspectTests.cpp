#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Host/Format.h"
#include "Shared/Algs/GestureState.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Inspect/InspectPage.h"
#include "Tools/Inspect/InspectReport.h"
#include "Tools/Inspect/InspectTrace.h"
#include "Tools/Inspect/PageEventJSON.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::HasSubstr;
using ::testing::Not;

// A tap, a hold, a brush and a hold cut by a firmware reset: 3770 ms.
constexpr std::string_view kScript =
    "idle 100ms\ntap volume-up 120ms\nidle 300ms\nhold play-pause 800ms\nidle 300ms\nbrush volume-down 250ms\n"
    "idle 300ms\nhold volume-down 1200ms reset-after 600ms\nidle 400ms\n";

// A replay collected as inspect collects it: the trace the report draws and the summary it shows.
ReportReplay replayedForTheReport(const std::string& container) {
    return replayForReport(RecordingFile{recordingOf(container), 2}, {});
}

// The page's data against a pipeline fed the same reports directly: the frame columns hold what
// Algs holds after that frame; the browser test checks the events.
TEST(InspectTrace, JsonHoldsWhatAlgsHoldsAfterEachFrame) {
    const RecordingExtras extras{{{0, "Algs.ActivationThreshold", PropertyValue::fromFloat(180.5f)}}, true};
    const ReportReplay report = replayedForTheReport(recordScript(kScript, extras));
    const PropertyValue data =
        PropertyValue::fromJSON(report.trace.json("x.json", report.summary, PropertyValue::dictionary({})));
    const PropertyValue frames = data.get("frames");

    Pipeline pipeline;
    pipeline.setState(0, "Algs.ActivationThreshold", PropertyValue::fromFloat(180.5f));
    size_t frame = 0;
    for (const auto& report : reportsOf(kScript)) {
        pipeline.handleInputReport(0, report.bytes.data(), report.bytes.size());
        const auto image = InputReport::Image::parse(report.bytes.data(), report.bytes.size());
        if (!image) continue;
        const Algs& algs = pipeline.algs();
        const auto at = [&](const char* column) { return frames.get(column).at(frame); };
        SCOPED_TRACE(frame);
        EXPECT_EQ(at("t").toDouble(), report.scriptTimeMs);  // milliseconds since the first frame
        EXPECT_EQ(at("frame").toUInt64(), image->frameNumber);
        for (int c = 0; c < kPixelCount; ++c) {
            EXPECT_EQ((at("active").toUInt64() >> c) & 1, algs.pixels()[c].active ? 1u : 0u);
        }
        EXPECT_EQ(at("touchScore").toFloat(), algs.handStats().touchScore);
        const std::string description = algs.touchStateDescription(image->signedPixels, image->timestampMs);
        EXPECT_TRUE(description.ends_with("] " + std::string(at("label").stringView()))) << description;
        ++frame;
    }
    EXPECT_EQ(frames.get("t").count(), frame);
    EXPECT_EQ(data.get("accel").get("z").at(0).toFloat(), -1.0f);
    ASSERT_EQ(data.get("stateWrites").count(), 1u);
    EXPECT_EQ(data.get("stateWrites").at(0).get("value").stringView(), "180.5");

    InspectTrace other;  // only "Accel" dictionaries are samples
    other.addMetadata(6, "Other", PropertyValue::dictionary({{"X", PropertyValue::fromFloat(1)}}));
    other.addMetadata(7, "Accel", PropertyValue::string("not a sample"));
    EXPECT_TRUE(other.accelSamples().empty());
}

// The page's data as a report holds it.
PropertyValue pageData(const std::string& page) {
    const std::string open = R"(<script type="application/json" id="recording-data">)";
    const size_t start = page.find(open);
    if (start == std::string::npos) throw std::runtime_error("no data in the page");
    const size_t from = start + open.size();
    return PropertyValue::fromJSON(page.substr(from, page.find("</script>", from) - from));
}

// The data of the report inspect writes with these arguments.
PropertyValue inspected(const TemporaryDirectory& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"inspect", "-o", folder.path("report.html"), "--force"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ToolRun run = runTool(command);
    if (run.status != 0) throw std::runtime_error("inspect failed: " + run.err);
    return pageData(readText(folder.path("report.html")));
}

// The page names and shades the gesture states from its data: every state a frame's label may
// start with is there once, and the states that continue a touch are marked.
TEST(InspectTrace, TheDataNamesEveryGestureStateOnce) {
    const ReportReplay report = replayedForTheReport(recordScript(kScript, {}));
    const PropertyValue data =
        PropertyValue::fromJSON(report.trace.json("x.json", report.summary, PropertyValue::dictionary({})));
    const PropertyValue states = data.get("constants").get("gestureStates");
    std::set<std::string> names, goOn;
    for (size_t i = 0; i < states.count(); ++i) {
        const std::string name(states.at(i).get("name").stringView());
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_FALSE(states.at(i).get("meaning").stringView().empty()) << name;
        if (states.at(i).get("goesOn").toBool()) goOn.insert(name);
    }
    std::set<std::string> expected;
    for (auto state = GestureState::StartTouch; state != GestureState::Idle;
         state = static_cast<GestureState>(static_cast<int>(state) + 1)) {
        expected.emplace(gestureStateName(state));
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(states.at(0).get("name").stringView(), "STARTTOUCH");  // a touch's first frame
    EXPECT_EQ(goOn, (std::set<std::string>{"TOUCHING", "SUPPRESSHOLD", "STARTHOLD", "HOLDING"}));
    const PropertyValue labels = data.get("frames").get("label");
    size_t labelled = 0;
    for (size_t i = 0; i < labels.count(); ++i) {
        const std::string label(labels.at(i).stringView());
        if (label.empty()) continue;
        ++labelled;
        EXPECT_TRUE(names.contains(label.substr(0, label.find(' ')))) << label;
    }
    EXPECT_GT(labelled, 100u);
}

// Every time on the page's axis and in the live stream: microseconds kept, never rounded up, no
// trailing zeros; a live event a moment before the session's origin stays negative.
TEST(PageTime, MillisecondsWithMicrosecondPrecision) {
    const struct {
        int64_t ns;
        const char* text;
    } cases[] = {{0, "0"}, {999, "0"}, {1'000, "0.001"}, {12'000'000, "12"}, {1'234'500'999, "1234.5"},
                 {1'234'567'890, "1234.567"}, {-1'500'000, "-1.5"}, {-999, "0"},
                 {INT64_MAX, "9223372036854.775"}, {INT64_MIN, "-9223372036854.775"}};
    for (const auto& c : cases) {
        rapidjson::StringBuffer buffer;
        PageWriter writer(buffer);
        writeMilliseconds(writer, c.ns);
        EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), c.text) << c.ns;
    }
}

// The page's events are replay's jsonl lines, member for member and in order, then the page's own:
// the time on its axis (the time of the frame that made the event), the rule and why.
TEST(InspectCommand, EventsAreReplaysLinesWithThePagesMembersAfter) {
    const TemporaryDirectory folder;
    const std::string recording = folder.write("events.json", recordScript(kScript, {}));
    ASSERT_EQ(runTool({"inspect", recording, "-o", folder.path("events.html")}).status, 0);
    const std::string page = readText(folder.path("events.html"));
    const PropertyValue data = pageData(page);
    const std::vector<std::string> replayed = lines(runTool({"replay", recording, "--fast", "--format", "jsonl"}).out);
    ASSERT_EQ(data.get("events").count(), replayed.size());
    ASSERT_GE(replayed.size(), 8u);

    std::set<double> frameTimes;  // images' and firmware events': the frames that make events
    for (size_t f = 0; f < data.get("frames").get("t").count(); ++f) {
        frameTimes.insert(data.get("frames").get("t").at(f).toDouble());
    }
    for (size_t f = 0; f < data.get("firmwareEvents").count(); ++f) {
        frameTimes.insert(data.get("firmwareEvents").at(f).get("t").toDouble());
    }
    const PropertyValue first = data.get("events").at(0);
    size_t at = page.find("\"events\":[");
    for (size_t i = 0; i < replayed.size(); ++i) {
        SCOPED_TRACE(replayed[i]);
        at = page.find(compactOpening(replayed[i]) + ",\"ms\":", at);
        ASSERT_NE(at, std::string::npos);
        const PropertyValue event = data.get("events").at(i);
        EXPECT_FALSE(event.get("rule").stringView().empty());
        const double ms = event.get("ms").toDouble();
        EXPECT_NEAR(ms - first.get("ms").toDouble(),
                    static_cast<double>(event.get("t").toUInt64() - first.get("t").toUInt64()) / 1e6, 1e-3);
        EXPECT_TRUE(frameTimes.contains(ms)) << ms;
    }
}

// Each event says which row of the decision table fired and shows the values that decided it;
// the tap score the explanations quote is the algorithm's, frame by frame.
TEST(EventExplanation, EventsNameTheirRuleAndTheValuesThatDecidedThem) {
    constexpr std::string_view script = "idle 100ms\ntap volume-up 120ms\nidle 300ms\nhold play-pause 800ms\n"
                                        "idle 300ms\nbrush volume-down 250ms\nidle 300ms\npalm 900ms\nidle 300ms\n"
                                        "slide volume-up volume-down 1600ms\nidle 400ms\n";
    const InspectTrace trace = replayedForTheReport(recordScript(script)).trace;
    const struct {
        const char* kind;
        const char* rule;
        std::vector<const char*> mentions;
    } expectations[] = {
        {"may-begin", "1 touch starts", {"activation threshold 200", "region "}},
        {"tap", "6 tap", {"within the hold time 500 ms", "no tap test failed", "tap score "}},
        {"hold-start", "2 hold starts", {"> hold time 500 ms", "≥ hold threshold 0"}},
        {"hold-change", "3 hold moves", {"the strongest channel moved from ", "(the switch gain)"}},
        {"hold-end", "5 hold ends", {"held "}},
        {"cancel", "9 neither tap nor hold", {"the touch "}},
    };
    for (const auto& expected : expectations) {
        SCOPED_TRACE(expected.kind);
        size_t seen = 0;
        for (const InspectTrace::Event& event : trace.events()) {
            if (event.kind != expected.kind) continue;
            ++seen;
            EXPECT_EQ(event.rule, expected.rule);
            for (const char* text : expected.mentions) EXPECT_THAT(event.why, HasSubstr(text));
        }
        EXPECT_GT(seen, 0u);
    }
    // A tap's explanation quotes the score of the frame that ended it.
    for (const InspectTrace::Event& event : trace.events()) {
        if (event.kind != "tap") continue;
        const auto frame = std::find_if(trace.images().begin(), trace.images().end(),
                                        [&](const auto& f) { return f.timestampNs == event.timestampNs; });
        ASSERT_NE(frame, trace.images().end());
        EXPECT_THAT(event.why, HasSubstr(format("tap score %.5g =", static_cast<double>(frame->tapScore))));
    }
    // A rejected short touch names the test that failed, a long one the touch score that kept it from holding.
    const auto aCancelSays = [&trace](const std::string& text) {
        return std::ranges::any_of(trace.events(), [&](const InspectTrace::Event& event) {
            return event.kind == "cancel" && event.why.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(aCancelSays("tap rejection fired: "));
    EXPECT_TRUE(aCancelSays("the hold was suppressed: touch score "));
}

// A touch's start names the channels that crossed the threshold, real or virtual, with the values
// the page draws for that frame; where only a virtual channel crossed, it says so. A synthetic
// corpus has both kinds of start.
TEST(EventExplanation, ATouchStartNamesTheChannelsThatCrossedWithTheirValues) {
    const TemporaryDirectory folder;
    ASSERT_EQ(runTool({"synth", "--seed", "1", "--count", "6", "--out", folder.path("corpus")}).status, 0);
    const std::regex mention(R"(([A-O]+) at (-?[0-9]+))");
    size_t starts = 0, onlyVirtual = 0;
    for (const std::string& recording : recordingPaths({folder.path("corpus")})) {
        const PropertyValue data = inspected(folder, {recording});
        const PropertyValue frames = data.get("frames");
        std::vector<std::string> virtualNames;
        for (size_t i = 0; i < data.get("virtualChannels").count(); ++i) {
            virtualNames.emplace_back(data.get("virtualChannels").at(i).stringView());
        }
        for (size_t e = 0; e < data.get("events").count(); ++e) {
            const PropertyValue event = data.get("events").at(e);
            if (event.get("event").stringView() != "may-begin") continue;
            const std::string why(event.get("why").stringView());
            SCOPED_TRACE(recording + ": " + why);
            size_t frame = 0;
            while (frames.get("t").at(frame).toDouble() < event.get("ms").toDouble()) ++frame;
            const auto threshold =
                static_cast<float>(data.get("parameters").at(0).get("activationThreshold").toDouble());
            // "...hysteresis): channels A at 350, B at 290; virtual channel AB at 620; region ..."
            const size_t from = why.find("): ") + 3;
            std::istringstream parts(why.substr(from, why.find("; region ") - from));
            size_t named = 0;
            for (std::string part; std::getline(parts, part, ';');) {
                const bool isVirtual = part.starts_with(" virtual") || part.starts_with("virtual");
                part = part.substr(0, part.find(", while"));
                const auto end = std::sregex_iterator();
                for (auto it = std::sregex_iterator(part.begin(), part.end(), mention); it != end; ++it) {
                    const std::string name = (*it)[1];
                    const int64_t value = std::stoll((*it)[2]);
                    const size_t virtualIndex = static_cast<size_t>(
                        std::find(virtualNames.begin(), virtualNames.end(), name) - virtualNames.begin());
                    const size_t realIndex = static_cast<size_t>(name[0] - 'A');
                    const PropertyValue drawn = isVirtual ? frames.get("virtual").at(frame).at(virtualIndex)
                                                          : frames.get("scaled").at(frame).at(realIndex);
                    EXPECT_EQ(drawn.toDouble(), static_cast<double>(value)) << name;
                    EXPECT_GT(static_cast<float>(value), threshold) << name;
                    ++named;
                }
            }
            EXPECT_GT(named, 0u);
            ++starts;
            if (why.find("while no real channel did") != std::string::npos) {
                ++onlyVirtual;
                EXPECT_EQ(frames.get("active").at(frame).toUInt64(), 0u);
            }
        }
    }
    EXPECT_GT(starts, 10u);
    EXPECT_GT(onlyVirtual, 0u);
}

// The parameters the report draws change exactly where writes changed them, and the settings list
// keeps the defaults, the --set writes and the recording's own.
TEST(InspectCommand, ParametersAndSettingsFollowEveryWrite) {
    const TemporaryDirectory folder;
    const RecordingExtras extras{{{400, "Algs.ActivationThreshold", PropertyValue::fromFloat(180.5f)},
                                  {900, "Algs.ActivationThreshold", PropertyValue::fromFloat(180.5f)}}, false};
    const std::string recording = folder.write("w.json", recordScript(kScript, extras));
    const PropertyValue data = inspected(folder, {recording, "--set", "Algs.HoldTimeoutMilliseconds=450"});

    const PropertyValue parameters = data.get("parameters");
    ASSERT_EQ(parameters.count(), 2u);  // the second write changes nothing
    EXPECT_EQ(parameters.at(0).get("activationThreshold").toFloat(), 200.0f);
    EXPECT_EQ(parameters.at(0).get("holdTimeoutMs").toUInt64(), 450u);
    EXPECT_EQ(parameters.at(1).get("activationThreshold").toFloat(), 180.5f);
    EXPECT_EQ(parameters.at(1).get("t").toDouble(), 400.0);  // the first frame after the write

    const PropertyValue settings = data.get("settings");
    std::map<std::string, std::string> defaults;
    for (size_t i = 0; i < settings.get("defaults").count(); ++i) {
        const PropertyValue entry = settings.get("defaults").at(i);
        defaults[std::string(entry.get("key").stringView())] = entry.get("value").stringView();
    }
    EXPECT_EQ(defaults["Algs.HoldTimeoutMilliseconds"], "500");
    EXPECT_EQ(defaults["Algs.ActivationThreshold"], "200.0");
    ASSERT_EQ(settings.get("overrides").count(), 1u);
    EXPECT_EQ(settings.get("overrides").at(0).get("key").stringView(), "Algs.HoldTimeoutMilliseconds");
    EXPECT_EQ(settings.get("overrides").at(0).get("value").stringView(), "450");
    EXPECT_EQ(data.get("stateWrites").count(), 2u);
}

// The labels' marks add up to score's totals, for recordings with every kind of outcome.
TEST(InspectCommand, LabelMarksAddUpToScoresCounts) {
    const TemporaryDirectory folder;
    ASSERT_EQ(runTool({"synth", "--seed", "11", "--count", "3", "--out", folder.path("corpus")}).status, 0);
    for (const std::string setting : {"Algs.EnableTapSuppression=0", "Algs.HoldTimeoutMilliseconds=200"}) {
        for (const std::string& recording : recordingPaths({folder.path("corpus")})) {
            SCOPED_TRACE(recording + " " + setting);
            const PropertyValue data = inspected(folder, {recording, "--set", setting});
            const auto countOf = [&data](const char* list, const char* field) {
                std::map<std::string, uint64_t> counts;
                const PropertyValue entries = data.get(list);
                for (size_t i = 0; i < entries.count(); ++i) {
                    ++counts[std::string(entries.at(i).get(field).stringView())];
                }
                return counts;
            };
            auto labels = countOf("labels", "outcome");
            auto triggers = countOf("triggers", "verdict");
            const PropertyValue totals =
                PropertyValue::fromJSON(runTool({"score", recording, "--format", "json", "--set", setting}).out)
                    .get("corpus")
                    .get("totals");
            const auto total = [&totals](const char* field) { return totals.get(field).toUInt64(); };
            EXPECT_EQ(data.get("labels").count(), total("labels"));
            EXPECT_EQ(labels["hit"], total("hits"));
            EXPECT_EQ(labels["missed"] + labels["wrong region"] + labels["false trigger"], total("misses"));
            EXPECT_EQ(triggers["false trigger"], total("falseTriggers"));
            EXPECT_EQ(triggers["wrong region"], total("wrongRegion"));
        }
    }
}

TEST(InspectPage, TemplateAndEscapingRules) {
    // One pass: a value that looks like a placeholder stays as it is.
    EXPECT_EQ(fillTemplate("<t>@A@</t>@B@ a@b @A@", {{"A", "@B@"}, {"B", "x"}}), "<t>@B@</t>x a@b @B@");
    EXPECT_THROW(fillTemplate("@MISSING@", {}), std::logic_error);

    // Data cannot end its script element, and still reads as the same JSON.
    const std::string json = R"({"key": "</script><script>alert(1)</script><!--"})";
    EXPECT_EQ(scriptSafeJSON(json).find('<'), std::string::npos);
    EXPECT_EQ(PropertyValue::fromJSON(scriptSafeJSON(json)), PropertyValue::fromJSON(json));
    EXPECT_EQ(escapeHTML(R"(<a href="x">&</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");

    const std::string page = inspectPage("T <1>", R"({"a": "</script>"})");
    EXPECT_THAT(page, HasSubstr("<title>T &lt;1&gt;</title>"));
    EXPECT_THAT(page, HasSubstr("Dygraph"));
    EXPECT_THAT(page, HasSubstr(R"({"a": "\u003c/script>"})"));
    EXPECT_EQ(page.find("@DATA@"), std::string::npos);
}

TEST(InspectCommand, WritesTheReportBesideTheRecordingByDefault) {
    const TemporaryDirectory folder;
    const std::string recording = folder.write("session.json", recordScript("tap volume-up 120ms\nidle 200ms\n"));
    const ToolRun run = runTool({"inspect", recording});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Report written to " + folder.path("session.html") + "\n");
    const std::string page = readText(folder.path("session.html"));
    EXPECT_THAT(page, HasSubstr("<title>ZeltoTouch recording session.json</title>"));
    // Self-contained: nothing is fetched from anywhere.
    EXPECT_THAT(page, Not(HasSubstr("<script src")));
    EXPECT_THAT(page, Not(HasSubstr("<link")));
    EXPECT_THAT(page, Not(HasSubstr("sourceMappingURL")));

    // Settings are compared on one recording; two recordings are compared under the same settings.
    const ToolRun both = runTool({"inspect", recording, recording, "--compare-set", "Algs.ActivationThreshold=150"});
    EXPECT_EQ(both.status, 2);
    EXPECT_THAT(both.err, HasSubstr("--compare-set"));

    // A recording named .html is never overwritten by its own report.
    const std::string oddlyNamed = folder.write("odd.html", readText(recording));
    ASSERT_EQ(runTool({"inspect", oddlyNamed}).status, 0);
    EXPECT_EQ(readText(oddlyNamed), readText(recording));
    EXPECT_TRUE(std::filesystem::exists(folder.path("odd.html.html")));
}

// A full service recording (about 4350 image frames with an accelerometer sample each) drawn in a
// browser: the page stays small and shows the events replay prints and the summary info gives.
// The browser suite checks that what it draws is a real picture.
TEST(InspectInBrowser, FullServiceRecordingIsDrawnWithEveryEventAndTheSummary) {
    if (chromiumPath().empty()) GTEST_SKIP() << "chromium is not installed (Scripts/install-deps.sh installs it)";
    const TemporaryDirectory folder;
    std::string script;
    for (int i = 0; i < 11; ++i) script += kScript;
    const RecordingExtras extras{{{100, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(450)}}, true};
    const std::string recording = folder.write("full.json", recordScript(script + "idle 2030ms\n", extras));
    const std::string page = folder.path("full.html");
    ASSERT_EQ(runTool({"inspect", recording, "-o", page}).status, 0);
    const PropertyValue info = PropertyValue::fromJSON(runTool({"info", recording, "--format", "json"}).out);
    EXPECT_NEAR(static_cast<double>(info.get("imageFrames").toUInt64()), 4350.0, 10.0);
    EXPECT_LT(std::filesystem::file_size(page), 3'000'000u);

    const std::string dom = runChromium("--dump-dom", page).out;
    EXPECT_NE(dom.find("data-ready=\"true\""), std::string::npos);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dom, match, std::regex(R"re(id="errors"[^>]*>([^<]*)</pre>)re")));
    EXPECT_EQ(match[1], "");

    // The event table holds exactly the events of replay's jsonl, in order.
    std::vector<std::string> rows, expected;
    const std::regex row(R"re(<tr data-ns="\d+" data-kind="[a-z-]+" data-region="\d*" data-frame="\d*">)re");
    for (std::sregex_iterator it(dom.begin(), dom.end(), row), end; it != end; ++it) rows.push_back(it->str());
    for (const std::string& line : lines(runTool({"replay", recording, "--fast", "--format", "jsonl"}).out)) {
        const PropertyValue event = PropertyValue::fromJSON(line);
        const bool digitizer = event.get("region").hasValue();
        expected.push_back(format("<tr data-ns=\"%ju\" data-kind=\"%s\" data-region=\"%s\" data-frame=\"%s\">",
                                  event.get("t").toUInt64(), event.get("event").stringView(),
                                  digitizer ? std::to_string(event.get("region").toUInt64()) : "",
                                  digitizer ? std::to_string(event.get("frameNumber").toUInt64()) : ""));
    }
    EXPECT_EQ(rows, expected);

    // The summary's figures are info's.
    std::map<std::string, std::string> summary;  // data-key → text
    const std::regex entry(R"re(<dd data-key="([^"]+)">([^<]*)</dd>)re");
    for (std::sregex_iterator it(dom.begin(), dom.end(), entry), end; it != end; ++it) summary[(*it)[1]] = (*it)[2];
    for (const char* key : {"containerVersion", "frames", "stateFrames", "inputReportFrames", "imageFrames",
                            "firmwareEventFrames", "metadataFrames", "resets"}) {
        EXPECT_EQ(summary[key], std::to_string(info.get(key).toUInt64())) << key;
    }
    EXPECT_EQ(summary["gaps"], std::to_string(info.get("gaps").count()));
    EXPECT_EQ(summary["metadata:Accel"], std::to_string(info.get("metadataKeys").get("Accel").toUInt64()));
    EXPECT_EQ(summary["DebugInfo:ResetCount"], "11");
}

}  // namespace
}  // namespace ZeltoTouch::Tools
