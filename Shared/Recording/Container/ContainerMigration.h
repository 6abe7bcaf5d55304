#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::RecordingContainer {

// Turns a parsed container of version 0, 1 or 2 into version 2 (a version 2 container comes
// back unchanged, extra keys included); throws std::invalid_argument.
PropertyValue migrate(const PropertyValue& container);

// The steps of migrate(), for a reader that takes the frames one at a time, with the same errors:
// The version of a container: what it says, if it is one of the versions read.
uint64_t versionOf(const PropertyValue& container);
// The member that holds the frames in `version`: "Reports" in version 0, "Frames" after it.
std::string_view framesMember(uint64_t version);
// What migration says when that member of an older version is no array.
std::string framesMemberIsNoArray(std::string_view member);
// One element of that member as a frame object of the current version.
PropertyValue migrateFrame(const PropertyValue& element, uint64_t version);

}  // namespace ZeltoTouch::RecordingContainer
