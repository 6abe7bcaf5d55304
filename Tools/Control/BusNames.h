#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// How a sensor's service is found on the bus. Each instance of the per-sensor unit is a process of
// its own, so each owns a bus name of its own, made from its sensor node: zelto-touch@hidraw3 is
// org.zeltotouch.Touch.hidraw3, serving one object, /org/zeltotouch/Touch/hidraw3, with the
// interface org.zeltotouch.Touch.Sensor1. Clients list the sensors by the names' common prefix,
// and the bus policy gives the whole prefix to the service user alone.
inline constexpr std::string_view kBusNamePrefix = "org.zeltotouch.Touch.";
inline constexpr std::string_view kObjectPathPrefix = "/org/zeltotouch/Touch/";
inline constexpr const char* kSensorInterface = "org.zeltotouch.Touch.Sensor1";
inline constexpr const char* kErrorPrefix = "org.zeltotouch.Touch.Error.";

// The part of the names that stands for a sensor: its node's name ("hidraw3" for /dev/hidraw3),
// with anything a bus name or object path cannot hold turned into '_', and '_' in front of a
// leading digit.
std::string sensorLabel(std::string_view node);

std::string busNameOf(std::string_view label);
std::string objectPathOf(std::string_view label);

// The label of a bus name of ours, or nothing for any other name.
std::optional<std::string> labelOfBusName(std::string_view busName);

}  // namespace ZeltoTouch::Tools
