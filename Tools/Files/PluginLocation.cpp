/*
 * Finds the plug-in module for the running binary. pluginModulePath reads the binary's path from
 * /proc/self/exe, asks pluginModuleCandidates for the places to look in order, and returns the
 * first one that exists.
 */
#include "Tools/Files/PluginLocation.h"

#include <stdexcept>
#include <system_error>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {

std::vector<std::filesystem::path> pluginModuleCandidates(const std::filesystem::path& executable,
                                                          const std::filesystem::path& buildTreeExecutable,
                                                          const std::filesystem::path& buildTreeModule) {
    // lexically_normal folds the ".." without touching the disk: /usr/bin/zelto-touch gives
    // /usr/lib/zelto-touch/ZeltoTouch.so.
    std::vector<std::filesystem::path> candidates{
        (executable.parent_path() / "../lib/zelto-touch/ZeltoTouch.so").lexically_normal()};
    std::error_code error;
    // The error_code overload returns false instead of throwing when either path is missing, so
    // the build module is added only when both name the same existing file.
    if (!buildTreeExecutable.empty() && std::filesystem::equivalent(executable, buildTreeExecutable, error)) {
        candidates.push_back(buildTreeModule.lexically_normal());
    }
    return candidates;
}

std::filesystem::path pluginModulePath() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error(format("Cannot locate the zelto-touch binary: %s", error.message()));
    const auto candidates = pluginModuleCandidates(executable, ZELTO_BUILD_TREE_EXECUTABLE, ZELTO_BUILD_TREE_MODULE);
    std::string places;
    for (const auto& candidate : candidates) {
        // A failed existence check counts as absent, and the candidate is added to the list named
        // in the error.
        if (std::filesystem::exists(candidate, error)) return candidate;
        places += (places.empty() ? "" : " and ") + candidate.string();
    }
    throw std::runtime_error(format("Cannot find the plug-in module ZeltoTouch.so: looked for %s", places));
}

}  // namespace ZeltoTouch::Tools
