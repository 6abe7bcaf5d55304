// Where the command finds what it works with: the hidraw node `run` takes (the one device with the
// IDs, a --device node checked against them), where each reconnected session's recording goes, and
// which plug-in module a zelto-touch binary loads.
#include <gtest/gtest.h>

#include <filesystem>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Files/PluginLocation.h"
#include "Tools/CommandLine/SensorSelection.h"

namespace ZeltoTouch {
namespace {

using namespace Platform;
using Tools::SensorRequest;

// A second pair of IDs, distinct from kZeltoSensorID, that messages show as 046d:c52b.
constexpr VendorProduct kKeyboard{0x046D, 0xC52B};

// Builds the devicePath from name before name is moved out, so "hidraw7" gives "/dev/hidraw7" and
// the name field still ends up holding "hidraw7".
HidrawNode node(std::string name, VendorProduct ids) {
    HidrawNode result;
    result.devicePath = "/dev/" + name;
    result.name = std::move(name);
    result.identity.vendorID = ids.vendorID;
    result.identity.productID = ids.productID;
    return result;
}

// Returns what checkDeviceIDs throws as a SensorSelectionError; the rows that expect "(no error)"
// are the ones where it accepts the device.
std::string refusal(const SensorRequest& request, VendorProduct actual) {
    return Testing::thrownMessage<Tools::SensorSelectionError>([&] { Tools::checkDeviceIDs(request, actual); });
}

TEST(SensorSelection, TheOneDeviceWithTheIDsIsChosenAndSeveralAreRefused) {
    // hidraw0 and hidraw2 both carry the sensor's IDs, so the full list is ambiguous, and hidraw3
    // has empty IDs.
    const std::vector<HidrawNode> nodes{node("hidraw0", kZeltoSensorID), node("hidraw7", kKeyboard),
                                        node("hidraw2", kZeltoSensorID), node("hidraw3", {})};
    // An empty list, or IDs that no node has, gives nullopt rather than a throw.
    EXPECT_EQ(Tools::findSensor({}, kZeltoSensorID), std::nullopt);
    EXPECT_EQ(Tools::findSensor(nodes, {0x1234, 0x5678}), std::nullopt);
    EXPECT_EQ(Tools::findSensor(nodes, kKeyboard)->devicePath, "/dev/hidraw7");
    // Without hidraw0, hidraw2 is the only match, so it is chosen.
    EXPECT_EQ(Tools::findSensor({nodes[1], nodes[2]}, kZeltoSensorID)->devicePath, "/dev/hidraw2");
    EXPECT_EQ(Testing::thrownMessage<Tools::SensorSelectionError>([&] { Tools::findSensor(nodes, kZeltoSensorID); }),
              "Several hidraw devices match 5a54:0001 (/dev/hidraw0, /dev/hidraw2): choose one with --device");
}

TEST(SensorSelection, ADeviceNodeOfAnotherDeviceNeedsItsIDsOrForce) {
    // Each request holds the node path, the --match IDs (empty meaning the sensor's own) and the
    // --force-device flag; force accepts the node even when its IDs differ from --match.
    const struct {
        SensorRequest request;
        VendorProduct actual;
        std::string refusal;
    } cases[] = {
        {{"/dev/hidraw3", {}, false}, kZeltoSensorID, "(no error)"},
        {{"/dev/hidraw3", {}, false}, kKeyboard,
         "/dev/hidraw3 is 046d:c52b, not the sensor (5a54:0001): choose the sensor's node from `zelto-touch devices`, "
         "or pass --match 046d:c52b or --force-device to use this one"},
        {{"/dev/hidraw3", kKeyboard, false}, kKeyboard, "(no error)"},
        {{"/dev/hidraw3", kKeyboard, false}, kZeltoSensorID,
         "/dev/hidraw3 is 5a54:0001, not 046d:c52b as --match asks: choose the node from `zelto-touch devices`, or "
         "pass --force-device to use this one anyway"},
        {{"/dev/hidraw3", {}, true}, kKeyboard, "(no error)"},
        {{"/dev/hidraw3", VendorProduct{0x1234, 0x5678}, true}, kKeyboard, "(no error)"},
    };
    for (const auto& c : cases) {
        // The actual IDs go into the failure message so that a failing row can be told apart.
        EXPECT_EQ(refusal(c.request, c.actual), c.refusal) << formatVendorProduct(c.actual);
    }
}

TEST(SensorSelection, EachReconnectedSessionRecordsBesideTheFirst) {
    const struct {
        std::string path;
        unsigned session;
        std::string expected;
    } cases[] = {
        {"live.json", 1, "live.json"},
        {"live.json", 2, "live-2.json"},
        {"/var/lib/zelto-touch/hidraw3.json", 12, "/var/lib/zelto-touch/hidraw3-12.json"},
        {"dir.d/recording", 3, "dir.d/recording-3"},
    };
    // Session 1 keeps the path; later sessions get "-N" before the extension, and the dot in
    // "dir.d" is not taken for one.
    for (const auto& c : cases) EXPECT_EQ(Tools::sessionRecordingPath(c.path, c.session), c.expected) << c.path;
}

using Paths = std::vector<std::filesystem::path>;

// Its installed module first, the build tree's only when it is the build tree's own binary.
TEST(PluginLocation, TheInstalledModuleComesFirstAndTheBuildTreeOnlyForTheBuildTreeBinary) {
    const Testing::TemporaryDirectory folder;
    // The built and copied binaries have the same bytes, so the candidates must come from their
    // paths, not their contents.
    const std::filesystem::path built = folder.write("build/Tools/zelto-touch", "binary");
    const std::filesystem::path copied = folder.write("usr/bin/zelto-touch", "binary");  // same bytes, installed
    const std::filesystem::path module = folder.path("build/Service/ZeltoTouch.so");
    const std::filesystem::path installedModule = folder.path("usr/lib/zelto-touch/ZeltoTouch.so");

    // An installed binary looks only in lib/zelto-touch beside its bin folder.
    EXPECT_EQ(Tools::pluginModuleCandidates(copied, built, module), Paths{installedModule});
    // The build tree's own binary tries its tree's lib folder first, then the built module.
    EXPECT_EQ(Tools::pluginModuleCandidates(built, built, module),
              (Paths{folder.path("build/lib/zelto-touch/ZeltoTouch.so"), module}));
    // An empty build-tree path leaves only the installed module.
    EXPECT_EQ(Tools::pluginModuleCandidates("/usr/bin/zelto-touch", "", module),
              Paths{"/usr/lib/zelto-touch/ZeltoTouch.so"});
    // A build folder that has since gone away is nobody's.
    EXPECT_EQ(Tools::pluginModuleCandidates(copied, folder.path("gone/zelto-touch"), module), Paths{installedModule});
}

}  // namespace
}  // namespace ZeltoTouch
