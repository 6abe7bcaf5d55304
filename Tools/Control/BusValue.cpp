/*
 * Converts between PropertyValue and D-Bus variants in both directions with sd-bus. Writing opens
 * a 'v' container whose signature signatureOf picks from the value's kind, and appendContents
 * fills it, recursing through appendVariant for each array element and dictionary value. Reading
 * goes through VariantReader, which peeks each type before reading it, enters and leaves
 * containers in pairs, and charges every value it builds to one budget. The append path returns
 * sd-bus's negative errno, while the read path throws BusValueError.
 */
#include "Tools/Control/BusValue.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// The signature must name exactly what appendContents writes, because sd-bus checks each append
// against the container's declared contents; a number's signature comes from its NumberKind, not
// its Kind.
const char* signatureOf(const PropertyValue& value) {
    using Kind = PropertyValue::Kind;
    using NumberKind = PropertyValue::NumberKind;
    switch (value.kind()) {
        case Kind::Null:
            return "g";
        case Kind::String:
            return "s";
        case Kind::Data:
            return "ay";
        case Kind::Array:
            return "av";
        case Kind::Dictionary:
            return "a{sv}";
        case Kind::Number:
            break;
    }
    switch (value.numberKind()) {
        case NumberKind::UInt64:
            return "t";
        case NumberKind::Int64:
            return "x";
        case NumberKind::Int32:
            return "i";
        case NumberKind::UInt32:
            return "u";
        case NumberKind::Float32:
        case NumberKind::Float64:
            return "d";
        case NumberKind::Boolean:
            return "b";
    }
    return "g";
}

// Every integer kind is held as the same 64 bits from toUInt64 and narrowed here to the width its
// signature names; both float kinds go out as double precision.
int appendNumber(sd_bus_message* message, const PropertyValue& value) {
    using NumberKind = PropertyValue::NumberKind;
    switch (value.numberKind()) {
        case NumberKind::UInt64: {
            const uint64_t number = value.toUInt64();
            return sd_bus_message_append_basic(message, 't', &number);
        }
        case NumberKind::Int64: {
            const auto number = static_cast<int64_t>(value.toUInt64());  // a signed number's own bits
            return sd_bus_message_append_basic(message, 'x', &number);
        }
        case NumberKind::Int32: {
            const auto number = static_cast<int32_t>(value.toUInt64());
            return sd_bus_message_append_basic(message, 'i', &number);
        }
        case NumberKind::UInt32: {
            const auto number = static_cast<uint32_t>(value.toUInt64());
            return sd_bus_message_append_basic(message, 'u', &number);
        }
        case NumberKind::Float32:
        case NumberKind::Float64: {
            const double number = value.toDouble();
            return sd_bus_message_append_basic(message, 'd', &number);
        }
        case NumberKind::Boolean: {
            // sd-bus takes a 'b' argument as an int, not a bool, so the truth goes through an int.
            const int truth = value.toBool() ? 1 : 0;
            return sd_bus_message_append_basic(message, 'b', &truth);
        }
    }
    return -EINVAL;
}

int appendContents(sd_bus_message* message, const PropertyValue& value) {
    using Kind = PropertyValue::Kind;
    int result = 0;
    switch (value.kind()) {
        case Kind::Null:
            // D-Bus has no null, so null is sent as a signature holding nothing; the reader turns
            // an empty 'g' back into null.
            return sd_bus_message_append_basic(message, 'g', "");
        case Kind::Number:
            return appendNumber(message, value);
        case Kind::String: {
            const std::string text(value.stringView());
            if (text.find('\0') != std::string::npos) return -EINVAL;  // a D-Bus string cannot hold it
            return sd_bus_message_append_basic(message, 's', text.c_str());
        }
        case Kind::Data: {
            const auto bytes = value.bytes();
            return sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
        }
        case Kind::Array:
            if ((result = sd_bus_message_open_container(message, 'a', "v")) < 0) return result;
            for (const PropertyValue& element : value.elements()) {
                // An element without a value would make appendVariant refuse the whole array, so
                // it is sent as null instead.
                if ((result = appendVariant(message, element.hasValue() ? element : PropertyValue::null())) < 0) {
                    return result;
                }
            }
            return sd_bus_message_close_container(message);
        case Kind::Dictionary:
            if ((result = sd_bus_message_open_container(message, 'a', "{sv}")) < 0) return result;
            for (const std::string& key : value.keys()) {
                // Each key gets its own 'e' entry container. The first failing step stops the
                // chain, and its errno is returned as is.
                if ((result = sd_bus_message_open_container(message, 'e', "sv")) < 0 ||
                    (result = sd_bus_message_append_basic(message, 's', key.c_str())) < 0 ||
                    (result = appendVariant(message, value.get(key))) < 0 ||
                    (result = sd_bus_message_close_container(message)) < 0) {
                    return result;
                }
            }
            return sd_bus_message_close_container(message);
    }
    return -EINVAL;
}

// Reads values one after another, charging each to what the caller allows.
class VariantReader {
public:
    // maxElements is the total number of values this reader may make, counted across every nesting
    // level.
    VariantReader(sd_bus_message* message, size_t maxElements) : _message(message), _remaining(maxElements) {}

    // Must be called with the message positioned at a variant. The variant's own container costs
    // nothing; only what next() makes inside it is charged.
    PropertyValue variant() {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(_message, &type, &contents) <= 0 || type != 'v') {
            throw BusValueError("expected a variant");
        }
        enter('v', contents);
        PropertyValue value = next();
        leave();
        return value;
    }

private:
    // Every value counts once, containers included. With a budget of 3, an ai holding two integers
    // costs 1 + 2 and fits. An av holding the same two integers costs 5, because each inner
    // variant counts too.
    PropertyValue next() {
        if (_remaining == 0) throw BusValueError("the value holds too many elements");
        --_remaining;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(_message, &type, &contents) <= 0) throw BusValueError("the value ends early");
        switch (type) {
            case 'y':
                return PropertyValue::fromUInt32(basic<uint8_t>(type));
            case 'q':
                return PropertyValue::fromUInt32(basic<uint16_t>(type));
            case 'n':
                return PropertyValue::fromInt32(basic<int16_t>(type));
            case 'i':
                return PropertyValue::fromInt32(basic<int32_t>(type));
            case 'u':
                return PropertyValue::fromUInt32(basic<uint32_t>(type));
            case 'x':
                return PropertyValue::fromInt64(basic<int64_t>(type));
            case 't':
                return PropertyValue::fromUInt64(basic<uint64_t>(type));
            case 'd':
                return PropertyValue::fromDouble(basic<double>(type));
            case 'b':
                return PropertyValue::fromBool(basic<int>(type) != 0);
            case 's':
            case 'o':
            case 'g': {
                const char* text = basic<const char*>(type);
                // An empty signature is how appendContents writes null, so it comes back as null;
                // any other signature, and every 'o', reads as plain text.
                if (type == 'g' && *text == '\0') return PropertyValue::null();
                return PropertyValue::string(text);
            }
            case 'v':
                return variant();
            case 'a':
                return array(contents);
            default:
                throw BusValueError(format("values of D-Bus type '%c' are not accepted", type));
        }
    }

    PropertyValue array(const char* contents) {
        // Byte arrays are read in one call and cost one element, whatever their length.
        if (std::strcmp(contents, "y") == 0) {
            const void* bytes = nullptr;
            size_t size = 0;
            check(sd_bus_message_read_array(_message, 'y', &bytes, &size));
            return PropertyValue::data(std::span(static_cast<const uint8_t*>(bytes), size));
        }
        enter('a', contents);
        PropertyValue result;
        if (contents[0] == '{') {
            // contents is the array's element signature, such as "{sv}", so its second character
            // is the key's type.
            if (contents[1] != 's') throw BusValueError("only dictionaries with string keys are accepted");
            result = PropertyValue::mutableDictionary();
            char type = 0;
            const char* entry = nullptr;
            // Peeking returns 0 once the array has no more entries. Each entry's value may be of
            // any type and is read by next() like any other value.
            while (sd_bus_message_peek_type(_message, &type, &entry) > 0) {
                enter('e', entry);
                const std::string key = basic<const char*>('s');
                result.set(key, next());
                leave();
            }
        } else {
            // Any array other than bytes and string-keyed dictionaries becomes a PropertyValue
            // array, read element by element until sd-bus reports its end.
            result = PropertyValue::mutableArray();
            while (sd_bus_message_at_end(_message, 0) == 0) result.append(next());
        }
        leave();
        return result;
    }

    template <typename T>
    T basic(char type) {
        T value{};
        check(sd_bus_message_read_basic(_message, type, &value));
        return value;
    }

    void enter(char type, const char* contents) { check(sd_bus_message_enter_container(_message, type, contents)); }
    void leave() { check(sd_bus_message_exit_container(_message)); }

    static void check(int result) {
        if (result < 0) throw BusValueError(format("the value could not be read: %s", std::strerror(-result)));
    }

    sd_bus_message* _message;
    size_t _remaining;
};

}  // namespace

int appendVariant(sd_bus_message* message, const PropertyValue& value) {
    // An absent value is rejected before any container is opened, so nothing is appended for it.
    if (!value.hasValue()) return -EINVAL;
    int result = sd_bus_message_open_container(message, 'v', signatureOf(value));
    if (result >= 0) result = appendContents(message, value);
    if (result >= 0) result = sd_bus_message_close_container(message);
    return result;
}

// Each call gets a new reader, so the budget applies to each variant read, not to the whole
// message.
PropertyValue readVariant(sd_bus_message* message, size_t maxElements) {
    return VariantReader(message, maxElements).variant();
}

}  // namespace ZeltoTouch::Tools
