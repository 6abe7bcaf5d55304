#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Host/JSONReader.h"
#include "Host/PropertyValue.h"

namespace ZeltoTouch {

// The shared record behind a PropertyValue handle that holds a string, data, an array or a
// dictionary. Private to Host/.
struct PropertyValue::Record : PropertyValue::Counted {
    // A number as the handle holds it: the kind says which member holds the value.
    struct Number {
        NumberKind kind = NumberKind::UInt64;
        union {
            uint64_t unsignedValue = 0;  // UInt64, UInt32, Boolean
            int64_t signedValue;         // Int64, Int32
            double floatingValue;        // Float32, Float64 (a float is exact as a double)
        };
    };
    // A string's UTF-8 bytes, in a vector rather than a std::string: 24 bytes against 32, so
    // that a record (40 bytes with its kind, count and flag) fits a 48-byte heap chunk.
    struct Text {
        std::vector<char> bytes;

        Text() = default;
        explicit Text(std::string_view text) : bytes(text.begin(), text.end()) {}
        std::string_view view() const noexcept { return {bytes.data(), bytes.size()}; }
        friend bool operator==(const Text&, const Text&) = default;
    };
    // An array of numbers only, as JSON reading makes it: each number packed in nine bytes (its
    // value's eight, then its kind) instead of a handle of its own (16), so that a long list of
    // numbers takes about twice its text in memory.
    // The numbers fill blocks that never move: a list read grows by a block at a time instead of
    // being copied into ever larger buffers, so it never takes twice what it holds on the way.
    // Elements are made as they are asked for.
    struct Numbers {
        static constexpr size_t kPackedBytes = 9;
        static constexpr size_t kBlockNumbers = 4096;
        static constexpr size_t kBlockBytes = kBlockNumbers * kPackedBytes;
        using Blocks = std::vector<std::vector<uint8_t>>;  // every one full but the last
        Blocks blocks;

        size_t size() const noexcept { return size(blocks); }
        Number at(size_t index) const noexcept { return at(blocks, index); }
        uint64_t heapBytes() const noexcept { return heapBytes(blocks); }

        // The same for blocks being filled.
        static size_t size(const Blocks& blocks) noexcept {
            return blocks.empty() ? 0 : (blocks.size() - 1) * kBlockNumbers + blocks.back().size() / kPackedBytes;
        }
        static Number at(const Blocks& blocks, size_t index) noexcept {
            const uint8_t* bytes = blocks[index / kBlockNumbers].data() + index % kBlockNumbers * kPackedBytes;
            Number number;
            std::memcpy(&number.unsignedValue, bytes, sizeof number.unsignedValue);
            number.kind = static_cast<NumberKind>(bytes[sizeof number.unsignedValue]);
            return number;
        }
        static uint64_t heapBytes(const Blocks& blocks) noexcept {
            uint64_t bytes = MemoryBudget::blockBytes(blocks.capacity() * sizeof(std::vector<uint8_t>));
            for (const std::vector<uint8_t>& block : blocks) bytes += MemoryBudget::blockBytes(block.capacity());
            return bytes;
        }
        // Appends the number; true when that took more memory. The first block grows as it fills
        // (a short list takes no more than it needs), the others take their whole size at once.
        static bool append(Blocks& blocks, const Number& number) {
            const bool newBlock = blocks.empty() || blocks.back().size() == kBlockBytes;
            if (newBlock) blocks.emplace_back().reserve(blocks.size() == 1 ? kPackedBytes : kBlockBytes);
            std::vector<uint8_t>& block = blocks.back();
            const size_t capacity = block.capacity();
            uint8_t bytes[kPackedBytes];
            std::memcpy(bytes, &number.unsignedValue, sizeof number.unsignedValue);
            bytes[sizeof number.unsignedValue] = static_cast<uint8_t>(number.kind);
            block.insert(block.end(), bytes, bytes + kPackedBytes);
            return newBlock || block.capacity() != capacity;
        }
    };
    using Entry = std::pair<std::string, PropertyValue>;
    // Sorted by key, keys unique: lookups are binary searches and enumeration is deterministic.
    using Entries = std::vector<Entry>;

    // Packed numbers are an array too.
    using Content = std::variant<Text, std::vector<uint8_t>, std::vector<PropertyValue>, Entries, Numbers>;

    Content content;

    template <typename T, typename... Args>
    Record(std::in_place_type_t<T> type, bool mutableRecord, Args&&... args) : content(type, std::forward<Args>(args)...) {
        isMutable = mutableRecord;
    }
    Record(const Content& c, bool mutableRecord) : content(c) { isMutable = mutableRecord; }

    // A new record holding a T built in place from args.
    template <typename T, typename... Args>
    static PropertyValue make(bool isMutable, Args&&... args) {
        return PropertyValue(new Record(std::in_place_type<T>, isMutable, std::forward<Args>(args)...));
    }
    static PropertyValue copy(const Record& record, bool isMutable) { return PropertyValue(new Record(record.content, isMutable)); }
    // The record a handle holds; none for no value, null and numbers.
    static const Record* of(const PropertyValue& value) noexcept {
        return value._holding == Holding::Record ? static_cast<const Record*>(value._payload.record) : nullptr;
    }
    static Record* of(PropertyValue& value) noexcept {
        return value._holding == Holding::Record ? static_cast<Record*>(value._payload.record) : nullptr;
    }

    // Numbers travel in the handle as the bits of the member their kind names.
    static PropertyValue holding(const Number& number) noexcept {
        if (isFloating(number.kind)) return PropertyValue(number.kind, std::bit_cast<uint64_t>(number.floatingValue));
        if (isSigned(number.kind)) return PropertyValue(number.kind, static_cast<uint64_t>(number.signedValue));
        return PropertyValue(number.kind, number.unsignedValue);
    }
    static std::optional<Number> numberOf(const PropertyValue& value) noexcept {
        if (value._holding != Holding::Number) return std::nullopt;
        Number number;
        number.kind = value._numberKind;
        const uint64_t bits = value._payload.numberBits;
        if (isFloating(number.kind)) number.floatingValue = std::bit_cast<double>(bits);
        else if (isSigned(number.kind)) number.signedValue = static_cast<int64_t>(bits);
        else number.unsignedValue = bits;
        return number;
    }
    static constexpr bool isSigned(NumberKind kind) noexcept {
        return kind == NumberKind::Int64 || kind == NumberKind::Int32;
    }
    static constexpr bool isFloating(NumberKind kind) noexcept {
        return kind == NumberKind::Float32 || kind == NumberKind::Float64;
    }

    // Sorts entries by key; of equal keys the last one wins; entries without a value go.
    static Entries normalized(Entries entries);
};

// What a record takes on the heap.
inline constexpr size_t kRecordHeapBytes = MemoryBudget::blockBytes(sizeof(PropertyValue::Record));

}  // namespace ZeltoTouch
