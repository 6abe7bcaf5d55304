#pragma once

#include <filesystem>
#include <vector>

namespace ZeltoTouch::Tools {

// Where the zelto-touch binary at executable looks for its plug-in module, in order: the install
// layout first (../lib/zelto-touch/ZeltoTouch.so beside bin/), then the build tree's module, but
// only for the build tree's own binary (buildTreeExecutable): an installed command never loads
// code from a path that merely looks like a build folder.
std::vector<std::filesystem::path> pluginModuleCandidates(const std::filesystem::path& executable,
                                                          const std::filesystem::path& buildTreeExecutable,
                                                          const std::filesystem::path& buildTreeModule);

// The first of this binary's candidates that exists. Throws std::runtime_error naming every
// place it looked when none holds the module.
std::filesystem::path pluginModulePath();

}  // namespace ZeltoTouch::Tools
