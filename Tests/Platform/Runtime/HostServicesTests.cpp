// The platform's log sinks and plug-in host.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/HostServices/PluginHost.h"
#include "Tests/Support/TemporaryDirectory.h"
#include "Tests/Support/TextFiles.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::Platform {
namespace {

// The stderr sink takes its threshold from the environment by the same names, the default when the
// variable is unset or names none of them.
TEST(LogThreshold, ParsesTheFourNamesEachAdmittingItsLevelAndAboveAlsoFromTheEnvironment) {
    // Each row gives a name, the threshold it parses to, and which of the three levels that
    // threshold lets through; each row is one step stricter than the row above it.
    const struct {
        const char* name;
        LogThreshold threshold;
        bool debug, normal, error;
    } table[] = {{"debug", LogThreshold::Debug, true, true, true},
                 {"default", LogThreshold::Default, false, true, true},
                 {"error", LogThreshold::Error, false, false, true},
                 {"off", LogThreshold::Off, false, false, false}};
    for (const auto& row : table) {
        EXPECT_EQ(parseLogThreshold(row.name), row.threshold);
        // Overwrite is 1, so each row replaces the previous value before the sink reads the
        // variable back.
        setenv(kLogThresholdVariable, row.name, 1);
        EXPECT_EQ(StderrLogSink::thresholdFromEnvironment(), row.threshold) << row.name;
        EXPECT_EQ(thresholdAdmits(row.threshold, LogLevel::Debug), row.debug) << row.name;
        EXPECT_EQ(thresholdAdmits(row.threshold, LogLevel::Default), row.normal) << row.name;
        EXPECT_EQ(thresholdAdmits(row.threshold, LogLevel::Error), row.error) << row.name;
    }
    // Names are exact and lower case. A capital, a trailing space, another level's name or a
    // number all fail to parse, and the environment then falls back to Default.
    for (const char* bad : {"", "Debug", "info", "debug ", "2"}) {
        EXPECT_FALSE(parseLogThreshold(bad)) << bad;
        setenv(kLogThresholdVariable, bad, 1);
        EXPECT_EQ(StderrLogSink::thresholdFromEnvironment(), LogThreshold::Default) << bad;
    }
    // Unsetting the variable also shows that an unset variable gives Default.
    unsetenv(kLogThresholdVariable);
    EXPECT_EQ(StderrLogSink::thresholdFromEnvironment(), LogThreshold::Default);
}

TEST(StderrLogSink, WritesFilteredLinesWithSubsystemCategoryAndLevel) {
    const Testing::TemporaryDirectory folder;
    // The sink is handed this file's descriptor in place of stderr, so its output can be read
    // back.
    const int fd = ::open(folder.path("log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        // Default drops Debug; raising the threshold to Error then also drops Default, so only two
        // of the four writes reach the file.
        StderrLogSink sink(LogThreshold::Default, fd);
        sink.write("HIDService", LogLevel::Debug, "hidden");
        sink.write("HIDService", LogLevel::Default, "Received image frame: 7");
        sink.setThreshold(LogThreshold::Error);
        sink.write("Algs", LogLevel::Default, "hidden too");
        sink.write("Algs", LogLevel::Error, "Disjoint image");
    }
    ::close(fd);
    const std::string text = Testing::readText(folder.path("log"));

    // Each line: the local time to the microsecond, then subsystem, category, level and message.
    EXPECT_TRUE(text.ends_with('\n')) << text;
    std::vector<std::string> written;
    for (const std::string& line : Testing::lines(text)) {
        // The stamp is 27 characters: the date, a space, the time with six fractional digits, and
        // a trailing space. Digits are masked to 0 so the actual time does not matter.
        std::string stamp = line.substr(0, 27);
        for (char& c : stamp) c = std::isdigit(static_cast<unsigned char>(c)) ? '0' : c;
        EXPECT_EQ(stamp, "0000-00-00 00:00:00.000000 ") << line;
        // std::min keeps substr from throwing on a line shorter than the stamp.
        written.push_back(line.substr(std::min<size_t>(27, line.size())));
    }
    // After the stamp comes the fixed subsystem, the category in brackets, the level in lower
    // case, a colon and the message.
    EXPECT_EQ(written, (std::vector<std::string>{
                           "dev.zelto.hid.ZeltoTouch[HIDService] default: Received image frame: 7",
                           "dev.zelto.hid.ZeltoTouch[Algs] error: Disjoint image"}));
}

std::string loadFailure(const std::string& path) {
    return Testing::thrownMessage<std::runtime_error>([&] { PluginHost::load(path); });
}

TEST(PluginHost, LoadFailuresNameThePathAndTheCause) {
    // A missing absolute path fails in the loader; the message quotes the path and includes the
    // loader's own error text.
    const std::string missing = loadFailure("/nonexistent/ZeltoTouch.so");
    EXPECT_TRUE(missing.starts_with("Cannot load HID service plug-in \"/nonexistent/ZeltoTouch.so\": ")) << missing;
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
    // The C library is a loadable module that certainly exports no plug-in factory.
    EXPECT_EQ(loadFailure("libc.so.6"),
              "Cannot load HID service plug-in \"libc.so.6\": no factory named ZeltoTouchHIDServiceFactory");
}

}  // namespace
}  // namespace ZeltoTouch::Platform
