#pragma once

#include <cstdint>
#include <string>

#include "Host/PropertyValue.h"
#include "Shared/Pipeline/InputReport.h"

namespace ZeltoTouch {

// What flows into a stage: timestamped state writes, input reports and metadata.
// Timestamps are mach time. Stages can be chained (a recorder in front of the pipeline)
// without knowing about each other beyond this interface.
class PipelineInput {
public:
    virtual void setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) = 0;
    virtual void handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) = 0;
    // An input report the caller has parsed already: `image` is InputReport::Image::parse of the
    // bytes. A replay that plays the same reports many times parses them once; a stage that
    // does not parse reports takes it as the report alone.
    virtual void handleImageReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length,
                                   const InputReport::Image& /*image*/) {
        handleInputReport(timestampMach, bytes, length);
    }
    virtual void handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) = 0;

protected:
    ~PipelineInput() = default;  // stages are owned through their concrete types
};

// What a stage answers: state reads by key.
class PipelineOutput {
public:
    virtual PropertyValue getState(const std::string& key) = 0;

protected:
    ~PipelineOutput() = default;
};

}  // namespace ZeltoTouch
