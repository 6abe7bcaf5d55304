#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <stdexcept>

#include "Host/PropertyValue.h"

namespace ZeltoTouch::Tools {

// The one mapping between a PropertyValue and a D-Bus variant, used by the service for every value
// it sends and takes and by `zelto-touch ctl` for every value it prints or sends:
//
//   dictionary             a{sv}   (keys in the dictionary's order)
//   array                  av
//   string                 s
//   data                   ay
//   number, by its kind    unsigned 64-bit t, signed 64-bit x, signed 32-bit i, unsigned 32-bit u,
//                          single or double precision d, boolean b
//   null                   g holding the empty signature (D-Bus has no null; nothing else maps to g)
//
// Reading a variant back gives the same kinds, a d always as double precision. Types that no value
// maps to are read where it is harmless: y and q as unsigned 32-bit, n as signed 32-bit, o and a
// non-empty g as strings, any other array of dictionary entries with string keys as a
// dictionary. Structures, descriptors and maps with keys other than strings are refused.

// Thrown when a message holds a value the mapping refuses, or more than a reader accepts.
struct BusValueError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Appends `value` as one variant; "no value" is refused (the caller says what is missing instead).
// Returns the negative errno of sd-bus on failure (e.g. a string that is not valid UTF-8).
int appendVariant(sd_bus_message* message, const PropertyValue& value);

// Reads one variant at the message's position. At most maxElements values in all are made, so
// that a hostile message cannot make the reader build more than its caller accepts; throws
// BusValueError saying what is wrong.
PropertyValue readVariant(sd_bus_message* message, size_t maxElements = 4096);

}  // namespace ZeltoTouch::Tools
