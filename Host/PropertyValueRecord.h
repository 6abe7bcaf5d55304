#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Host/PropertyValue.h"

namespace ZeltoTouch {

// The shared record behind a PropertyValue handle. Private to Host/.
struct PropertyValue::Record {
    // 16 bytes: the kind says which member holds the number.
    struct Number {
        NumberKind kind = NumberKind::UInt64;
        union {
            uint64_t unsignedValue = 0;  // UInt64, UInt32, Boolean
            int64_t signedValue;         // Int64, Int32
            double floatingValue;        // Float32, Float64 (a float is exact as a double)
        };
    };
    // A string's UTF-8 bytes, in a vector rather than a std::string: 24 bytes against 32, so
    // that a record (40 bytes with its kind and flag) and the shared count in front of it fit
    // one 64-byte heap chunk rather than 80. Every number of a recording is such a record.
    struct Text {
        std::vector<char> bytes;

        Text() = default;
        explicit Text(std::string_view text) : bytes(text.begin(), text.end()) {}
        std::string_view view() const noexcept { return {bytes.data(), bytes.size()}; }
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Null {};
    using Entry = std::pair<std::string, PropertyValue>;
    // Sorted by key, keys unique: lookups are binary searches and enumeration is deterministic.
    using Entries = std::vector<Entry>;

    // Alternatives in the order of Kind, so that kind() is the variant's index.
    using Content = std::variant<Null, Number, Text, std::vector<uint8_t>, std::vector<PropertyValue>, Entries>;

    Content content;
    bool isMutable = false;

    template <typename T, typename... Args>
    Record(std::in_place_type_t<T> type, bool mutableRecord, Args&&... args)
        : content(type, std::forward<Args>(args)...), isMutable(mutableRecord) {}
    Record(const Content& c, bool mutableRecord) : content(c), isMutable(mutableRecord) {}

    // A new record holding a T built in place from args.
    template <typename T, typename... Args>
    static PropertyValue make(bool isMutable, Args&&... args) {
        return PropertyValue(std::make_shared<Record>(std::in_place_type<T>, isMutable, std::forward<Args>(args)...));
    }
    static PropertyValue copy(const Record& record, bool isMutable) {
        return PropertyValue(std::make_shared<Record>(record.content, isMutable));
    }
    static const Record* of(const PropertyValue& value) noexcept { return value._record.get(); }
    static Record* of(PropertyValue& value) noexcept { return value._record.get(); }

    // Sorts entries by key; of equal keys the last one wins; entries without a value go.
    static Entries normalized(Entries entries);
};

}  // namespace ZeltoTouch
