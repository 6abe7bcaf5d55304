#include "Shared/Recording/Container/ContainerMigration.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Shared/Recording/Container/ContainerFormat.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

// The elements of container[key]; an absent entry has none, anything but an array is refused.
std::span<const PropertyValue> arrayEntry(const PropertyValue& container, std::string_view key) {
    const PropertyValue entry = container.get(key);
    if (entry && !entry.isArray()) throw std::invalid_argument(std::string(key) + " isn't an array");
    return entry.elements();
}

void requireObject(const PropertyValue& element) {
    if (!element.isDictionary()) throw std::invalid_argument("frame isn't an object");
}

// Version 0 held only reports, as {"Timestamp", "ReportData"}.
PropertyValue migrateFromVersion0(const PropertyValue& container) {
    PropertyValue frames = PropertyValue::mutableArray();
    for (const PropertyValue& report : arrayEntry(container, "Reports")) {
        requireObject(report);
        PropertyValue timestamp = report.get("Timestamp");
        if (!timestamp) throw std::invalid_argument("frame lacks Timestamp");
        PropertyValue reportData = report.get("ReportData");
        if (!reportData) throw std::invalid_argument("frame lacks ReportData");
        frames.append(PropertyValue::dictionary(
            {{"Timestamp", timestamp}, {"Type", PropertyValue::string("InputReport")}, {"Report", reportData}}));
    }
    return PropertyValue::dictionary({{"Version", PropertyValue::fromUInt64(1)}, {"Frames", frames}});
}

// Version 1 kept a report's hex text under "Report" instead of "Data".
PropertyValue migrateFromVersion1(const PropertyValue& container) {
    PropertyValue frames = PropertyValue::mutableArray();
    for (const PropertyValue& frame : arrayEntry(container, "Frames")) {
        requireObject(frame);
        const PropertyValue type = frame.get("Type");
        if (!type) throw std::invalid_argument("frame lacks Type");
        if (!type.isString()) throw std::invalid_argument("frame Type isn't a string");
        if (type.stringView() != "InputReport") {
            frames.append(frame);
            continue;
        }
        PropertyValue report = frame.get("Report");
        if (!report) throw std::invalid_argument("frame lacks Report");
        PropertyValue migrated = frame.mutableCopy();
        migrated.remove("Report");
        migrated.set("Data", report);
        frames.append(migrated);
    }
    return PropertyValue::dictionary(
        {{"Version", PropertyValue::fromUInt64(kVersion)}, {"Frames", frames}});
}

}  // namespace

PropertyValue migrate(const PropertyValue& container) {
    if (!container.isDictionary()) throw std::invalid_argument("invalid container");
    const PropertyValue versionValue = container.get("Version");
    if (!versionValue.isNumber()) throw std::invalid_argument("invalid version");
    switch (const uint64_t version = versionValue.toUInt64()) {
        case 0: return migrateFromVersion1(migrateFromVersion0(container));
        case 1: return migrateFromVersion1(container);
        case kVersion: return container;
        default: throw std::invalid_argument("invalid container version: " + std::to_string(version));
    }
}

}  // namespace ZeltoTouch::RecordingContainer
