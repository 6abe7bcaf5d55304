// The inspect report in headless Chromium. Where the page's drawing is checked, the test adds its
// own script to a copy of the page (inspect_selftest.js: a click on an event's line as a person
// would make it, what the charts drew) and reads what that script writes into the DOM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Simulation/DemoScript.h"
#include "Tests/Tools/ToolsTestSupport.h"

namespace ZeltoTouch::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A copy of the page at `page` with the self-test script added after the page's own; its path.
std::string withSelfTest(const TemporaryDirectory& folder, const std::string& page) {
    std::string text = readText(page);
    const size_t end = text.rfind("</body>");
    if (end == std::string::npos) throw std::runtime_error("the page has no end of body");
    text.insert(end, "<script>" + readText(ZELTO_BROWSER_SELFTEST) + "</script>\n");
    return folder.write("selftest.html", text);
}

// The self-test script's report: the text of the #selftest-result element it adds, as JSON.
PropertyValue selfTestResult(const std::string& dom) {
    const std::string open = "<pre id=\"selftest-result\">";
    const size_t start = dom.find(open);
    if (start == std::string::npos) throw std::runtime_error("the page wrote no self-test result");
    const size_t from = start + open.size();
    std::string text = dom.substr(from, dom.find("</pre>", from) - from);
    // --dump-dom writes the text HTML-escaped.
    for (const auto& [escaped, plain] : {std::pair{"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        text = std::regex_replace(text, std::regex(escaped), plain);
    }
    return PropertyValue::fromJSON(text);
}

std::string pageErrors(const std::string& dom) {
    const size_t start = dom.find("id=\"errors\"");
    const size_t text = dom.find('>', start) + 1;
    return dom.substr(text, dom.find("</pre>", text) - text);
}

class InspectPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (chromiumPath().empty()) GTEST_SKIP() << "chromium is not installed (Scripts/install-deps.sh installs it)";
    }
    TemporaryDirectory folder;
};

// Many events, so that the last one's row lies far down the table: hovering its line in the channels
// chart shows its why, a click selects it, scrolls the table to it and shows the why; the decision levels,
// hold-time brackets and the virtual channels are drawn.
TEST_F(InspectPage, ClickOnAnEventScrollsTheTableToItAndShowsWhy) {
    std::string script;
    for (int i = 0; i < 6; ++i) script += "idle 300ms\ntap volume-up 120ms\nidle 300ms\nhold play-pause 800ms\n";
    const RecordingExtras extras{{{2000, "Algs.ActivationThreshold", PropertyValue::fromFloat(180.0f)}}, true};
    // The demo session's touch resumed after a firmware reset scores taps far beyond the trace's axis.
    script += std::string(Platform::kDemoScript) + "idle 300ms\nbrush volume-down 250ms\nidle 300ms\n";
    const std::string recording = folder.write("busy.json", recordScript(script, extras));
    ASSERT_EQ(runTool({"inspect", recording}).status, 0);

    const std::string dom = runChromium("--dump-dom", withSelfTest(folder, folder.path("busy.html"))).out;
    EXPECT_EQ(pageErrors(dom), "");
    const PropertyValue result = selfTestResult(dom);
    EXPECT_EQ(result.get("selectedEvent").toUInt64(), result.get("clickedEvent").toUInt64());
    EXPECT_GT(result.get("clickedEvent").toUInt64(), 20u);
    EXPECT_TRUE(result.get("rowCurrent").toBool());
    EXPECT_TRUE(result.get("rowVisible").toBool());
    EXPECT_GT(result.get("scrollTop").toUInt64(), 0u);  // the table had to move
    EXPECT_EQ(result.get("whyShown").stringView(), result.get("whyExpected").stringView());
    EXPECT_THAT(std::string(result.get("whyShown").stringView()), HasSubstr("the touch ended after"));
    // Hovering the event's line showed the same before the click.
    const std::string why(result.get("whyExpected").stringView());
    EXPECT_THAT(std::string(result.get("tooltip").stringView()), HasSubstr(why));

    // Each decision level is drawn with its name and value.
    const PropertyValue texts = result.get("texts");
    for (const char* level : {"activation threshold ", "hold: touch score ≥ ", "noise level ", "tap: tap score ≥ "}) {
        bool drawn = false;
        for (size_t i = 0; i < texts.count() && !drawn; ++i) drawn = texts.at(i).stringView().starts_with(level);
        EXPECT_TRUE(drawn) << level;
    }
    EXPECT_GE(result.get("holdMarkers").toUInt64(), 6u);
    EXPECT_GT(result.get("outOfRangeMarks").toUInt64(), 0u);
    EXPECT_EQ(result.get("virtualToggles").toUInt64(), 23u);
    EXPECT_EQ(result.get("virtualSeries").toUInt64(), 23u);
    EXPECT_GT(result.get("pngBytes").toUInt64(), 20'000u);  // the exported view is a real picture

    // The texts drawn read whole: no label runs past a plot's edge (the last events lie at the
    // right one), the tap scores in the millions get a note a stretch with none over another,
    // setting names wrap between words only, each channel is named once on the sensor.
    EXPECT_GT(result.get("labelsDrawn").toUInt64(), 20u);
    EXPECT_EQ(result.get("labelsCut").count(), 0u) << result.get("labelsCut").description();
    EXPECT_GT(result.get("outOfRangeNotes").count(), 0u);
    EXPECT_EQ(result.get("outOfRangeOverlaps").toUInt64(), 0u) << result.get("outOfRangeNotes").description();
    EXPECT_GE(result.get("settingKeys").toUInt64(), 5u);
    EXPECT_EQ(result.get("brokenWords").count(), 0u) << result.get("brokenWords").description();
    std::vector<std::string> padNames;
    const PropertyValue names = result.get("padNames");
    for (size_t i = 0; i < names.count(); ++i) padNames.emplace_back(names.at(i).stringView());
    EXPECT_THAT(padNames, ElementsAre("A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O"));
    EXPECT_EQ(result.get("pads").toUInt64(), 23u);
    EXPECT_THAT(std::string(result.get("sensorLegend").stringView()),
                HasSubstr("15 channels on 23 pads: A, B, C, D, E, F, J, L are each wired to two"));
    EXPECT_THAT(std::string(result.get("sensorLegend").stringView()), HasSubstr("No pad is virtual"));
    EXPECT_TRUE(result.get("virtualValuesShown").toBool());
}

// The texts of the elements that open with `open` (a tag and its attributes, up to ">"), in order,
// white space collapsed.
std::vector<std::string> textsOf(const std::string& dom, const std::string& open) {
    std::vector<std::string> texts;
    for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1)) {
        const size_t from = dom.find('>', at) + 1;
        std::istringstream words(dom.substr(from, dom.find('<', from) - from));
        std::string text;
        for (std::string word; words >> word;) text += (text.empty() ? "" : " ") + word;
        texts.push_back(text);
    }
    return texts;
}

// diff's lines that list differences, white space collapsed: the changed events and the first
// frame whose state differs.
std::vector<std::string> diffLines(const std::string& output) {
    std::vector<std::string> listed;
    for (const std::string& line : lines(output)) {
        std::istringstream words(line);
        std::string text;
        for (std::string word; words >> word;) text += (text.empty() ? "" : " ") + word;
        if (text.starts_with("at ")) listed.push_back(text);
        if (text.starts_with("The algorithm's state")) listed.push_back(text.substr(0, text.find(':')));
    }
    return listed;
}

// The compare view lists what diff lists, for settings compared on one recording and for two
// recordings, and draws without errors.
TEST_F(InspectPage, TheCompareViewListsWhatDiffLists) {
    constexpr std::string_view script =
        "idle 200ms\ntap volume-up 120ms\nidle 300ms\nhold play-pause 800ms\nidle 300ms\nbrush volume-down 250ms\n"
        "idle 300ms\nhold volume-down 1200ms\nidle 400ms\ntap play-pause 200ms\nidle 400ms\n";
    const std::string one = folder.write("one.json", recordScript(script));
    const RecordingExtras changed{{{1500, "Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(350)}}, false};
    const std::string other = folder.write("other.json", recordScript(script, changed));
    const struct {
        std::vector<std::string> inspect, diff;
    } cases[] = {
        {{one, "--compare-set", "Algs.HoldTimeoutMilliseconds=300"},
         {one, "--set", "Algs.HoldTimeoutMilliseconds=300"}},
        {{one, "--set", "Algs.EnableTapSuppression=0", "--compare-set", "Algs.ActivationThreshold=400"},
         {one, "--against", "Algs.EnableTapSuppression=0", "--set", "Algs.EnableTapSuppression=0", "--set",
          "Algs.ActivationThreshold=400"}},
        {{one, other}, {one, other}},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.inspect.back());
        std::vector<std::string> inspect = {"inspect", "-o", folder.path("compare.html"), "--force"};
        inspect.insert(inspect.end(), run.inspect.begin(), run.inspect.end());
        ASSERT_EQ(runTool(inspect).status, 0);
        std::vector<std::string> diff = {"diff"};
        diff.insert(diff.end(), run.diff.begin(), run.diff.end());
        const ToolRun differences = runTool(diff);
        ASSERT_EQ(differences.status, 1) << differences.err;  // they differ
        const std::vector<std::string> expected = diffLines(differences.out);
        ASSERT_GE(expected.size(), 2u);

        const std::string dom = runChromium("--dump-dom", folder.path("compare.html")).out;
        EXPECT_EQ(pageErrors(dom), "");
        std::vector<std::string> listed = textsOf(dom, "<li class=\"difference\"");
        listed.push_back(textsOf(dom, "<li id=\"compare-divergence\"").at(0));
        EXPECT_EQ(listed, expected);
    }
}

// Compared on one labelled recording, both runs are scored, listed in the summary and shown with
// their writes in the settings.
TEST_F(InspectPage, TheCompareViewScoresAndListsBothRuns) {
    ASSERT_EQ(runTool({"synth", "--seed", "3", "--count", "1", "--out", folder.path("corpus")}).status, 0);
    const std::string recording = folder.path("corpus/synth-3-00000.json");
    ASSERT_EQ(runTool({"inspect", "-o", folder.path("compare.html"), recording, "--set",
                       "Algs.EnableTapSuppression=0", "--compare-set", "Algs.HoldTimeoutMilliseconds=150"})
                  .status,
              0);
    const std::string dom = runChromium("--dump-dom", folder.path("compare.html")).out;
    EXPECT_EQ(pageErrors(dom), "");
    const std::vector<std::string> labels = textsOf(dom, "<dd data-key=\"labels\"");
    const std::vector<std::string> secondLabels = textsOf(dom, "<dd data-key=\"second:labels\"");
    ASSERT_EQ(labels.size(), 1u);
    ASSERT_EQ(secondLabels.size(), 1u);
    EXPECT_THAT(labels[0], HasSubstr("hit "));
    EXPECT_NE(secondLabels[0], "none");  // scored, and a hold time of 150 ms fares otherwise
    EXPECT_NE(secondLabels[0], labels[0]);
    EXPECT_EQ(textsOf(dom, "<dd data-key=\"second:events\"").size(), 1u);
    EXPECT_THAT(textsOf(dom, "<th"), ::testing::IsSupersetOf({"--set, first run", "second run"}));
    EXPECT_THAT(textsOf(dom, "<td class=\"second\""), ::testing::Contains("150"));
}

}  // namespace
}  // namespace ZeltoTouch::Testing
