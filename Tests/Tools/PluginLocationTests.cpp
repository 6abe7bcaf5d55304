// Which plug-in module a zelto-touch binary loads: its installed one first, the build tree's
// only when it is the build tree's own binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Support/PluginLocation.h"

namespace ZeltoTouch {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PluginLocation, TheInstalledModuleComesFirstAndTheBuildTreeOnlyForTheBuildTreeBinary) {
    const Testing::TemporaryDirectory folder;
    const std::filesystem::path built = folder.write("build/Tools/zelto-touch", "binary");
    const std::filesystem::path copied = folder.write("usr/bin/zelto-touch", "binary");  // same bytes, installed
    const std::filesystem::path module = folder.path("build/Service/ZeltoTouch.so");
    const std::filesystem::path installedModule = folder.path("usr/lib/zelto-touch/ZeltoTouch.so");

    EXPECT_EQ(Tools::pluginModuleCandidates(copied, built, module), Paths{installedModule});
    EXPECT_EQ(Tools::pluginModuleCandidates(built, built, module),
              (Paths{folder.path("build/lib/zelto-touch/ZeltoTouch.so"), module}));
    EXPECT_EQ(Tools::pluginModuleCandidates("/usr/bin/zelto-touch", "", module),
              Paths{"/usr/lib/zelto-touch/ZeltoTouch.so"});
    // A build folder that has since gone away is nobody's.
    EXPECT_EQ(Tools::pluginModuleCandidates(copied, folder.path("gone/zelto-touch"), module), Paths{installedModule});
}

}  // namespace
}  // namespace ZeltoTouch
