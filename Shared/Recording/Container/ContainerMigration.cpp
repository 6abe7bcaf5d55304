/*
 * Converts parsed recording containers of version 0 or 1 into the current version 2. versionOf
 * validates the container, framesMember names the array that holds its frames, and migrateFrame
 * chains the per-version steps, taking version 0 through 1 to 2. migrate builds a fresh container
 * from these steps. A streaming reader can call the same steps one frame at a time and get
 * identical errors.
 */
#include "Shared/Recording/Container/ContainerMigration.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Shared/Recording/Container/ContainerFormat.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

// Non-dictionary frames are refused with std::invalid_argument.
void requireObject(const PropertyValue& element) {
    if (!element.isDictionary()) throw std::invalid_argument("frame isn't an object");
}

// Version 0 held only reports, as {"Timestamp", "ReportData"}; version 1 frames are alike.
PropertyValue migrateFromVersion0(const PropertyValue& report) {
    requireObject(report);
    PropertyValue timestamp = report.get("Timestamp");
    if (!timestamp) throw std::invalid_argument("frame lacks Timestamp");
    PropertyValue reportData = report.get("ReportData");
    if (!reportData) throw std::invalid_argument("frame lacks ReportData");
    // Builds a version 1 frame with the data under "Report", which migrateFromVersion1 then
    // renames. Any other keys of the report are dropped.
    return PropertyValue::dictionary(
        {{"Timestamp", timestamp}, {"Type", PropertyValue::string("InputReport")}, {"Report", reportData}});
}

// Version 1 kept a report's hex text under "Report" instead of "Data".
PropertyValue migrateFromVersion1(const PropertyValue& frame) {
    requireObject(frame);
    const PropertyValue type = frame.get("Type");
    if (!type) throw std::invalid_argument("frame lacks Type");
    if (!type.isString()) throw std::invalid_argument("frame Type isn't a string");
    // State and metadata frames pass through unchanged.
    if (type.stringView() != "InputReport") return frame;
    PropertyValue report = frame.get("Report");
    if (!report) throw std::invalid_argument("frame lacks Report");
    // The input frame is copied and left unchanged.
    // {"Type":"InputReport","Timestamp":5,"Report":"01 02"} becomes the same frame with "Data":"01
    // 02" instead.
    PropertyValue migrated = frame.mutableCopy();
    migrated.remove("Report");
    migrated.set("Data", report);
    return migrated;
}

}  // namespace

uint64_t versionOf(const PropertyValue& container) {
    if (!container.isDictionary()) throw std::invalid_argument("invalid container");
    const PropertyValue versionValue = container.get("Version");
    if (!versionValue.isNumber()) throw std::invalid_argument("invalid version");
    const uint64_t version = versionValue.toUInt64();
    // A container saying version 3 is refused with "invalid container version: 3".
    if (version > kVersion) throw std::invalid_argument("invalid container version: " + std::to_string(version));
    return version;
}

std::string_view framesMember(uint64_t version) { return version == 0 ? "Reports" : "Frames"; }

std::string framesMemberIsNoArray(std::string_view member) { return std::string(member) + " isn't an array"; }

PropertyValue migrateFrame(const PropertyValue& element, uint64_t version) {
    switch (version) {
        case 0: return migrateFromVersion1(migrateFromVersion0(element));
        case 1: return migrateFromVersion1(element);
        // This covers version 2 frames; versionOf has already refused anything higher.
        default: return element;
    }
}

PropertyValue migrate(const PropertyValue& container) {
    const uint64_t version = versionOf(container);
    // A current container is returned without its frames being looked at.
    if (version == kVersion) return container;
    const std::string_view member = framesMember(version);
    const PropertyValue entry = container.get(member);  // an absent entry has no frames
    if (entry && !entry.isArray()) throw std::invalid_argument(framesMemberIsNoArray(member));
    PropertyValue frames = PropertyValue::mutableArray();
    for (const PropertyValue& element : entry.elements()) frames.append(migrateFrame(element, version));
    // The rebuilt container holds only Version and Frames, so other top-level keys of an older
    // container are not carried over.
    return PropertyValue::dictionary({{"Version", PropertyValue::fromUInt64(kVersion)}, {"Frames", frames}});
}

}  // namespace ZeltoTouch::RecordingContainer
