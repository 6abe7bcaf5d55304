#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZeltoTouch {

// The dynamically typed value exchanged with the host: properties, state keys, metadata,
// statistics and the recording container all travel as PropertyValues.
//
// A PropertyValue is a shared handle: copies share one record, which lives until the last
// holder lets go. Numbers, booleans and null need no record: the handle holds them itself. A
// default-constructed handle is "no value", which is distinct from the null value (what JSON
// null parses to). Dictionaries, arrays and strings come immutable or mutable; only mutable
// ones accept the mutating operations (on an immutable or non-matching value those operations
// do nothing and return false).
//
// Handles are copied and let go from any thread, as a shared_ptr is: the count of a record's
// holders is atomic. Immutable records may be shared freely between threads; a mutable record
// must not be mutated while another thread reads it, and one handle object must not be assigned
// while another thread reads it.
class PropertyValue {
public:
    enum class Kind : uint8_t { Null, Number, String, Data, Array, Dictionary };
    enum class NumberKind : uint8_t { UInt64, Int64, Int32, UInt32, Float32, Float64, Boolean };

    PropertyValue() noexcept = default;  // no value
    PropertyValue(const PropertyValue& other) noexcept
        : _payload(other._payload), _holding(other._holding), _numberKind(other._numberKind) {
        if (holdsRecord()) _payload.record->holders.fetch_add(1, std::memory_order_relaxed);
    }
    PropertyValue(PropertyValue&& other) noexcept
        : _payload(other._payload), _holding(other._holding), _numberKind(other._numberKind) {
        other._payload.record = nullptr;
        other._holding = Holding::Record;
    }
    // One assignment for copies and moves: the argument takes the old content away with it.
    PropertyValue& operator=(PropertyValue other) noexcept {
        std::swap(_payload, other._payload);
        std::swap(_holding, other._holding);
        std::swap(_numberKind, other._numberKind);
        return *this;
    }
    ~PropertyValue() {
        if (holdsRecord() && _payload.record->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroy(_payload.record);
        }
    }

    // Creation.
    static PropertyValue null();
    static PropertyValue fromUInt64(uint64_t value);
    static PropertyValue fromInt64(int64_t value);
    static PropertyValue fromInt32(int32_t value);
    static PropertyValue fromUInt32(uint32_t value);
    static PropertyValue fromFloat(float value);
    static PropertyValue fromDouble(double value);
    static PropertyValue fromBool(bool value);
    static PropertyValue string(std::string_view utf8);
    static PropertyValue mutableString();
    static PropertyValue data(std::span<const uint8_t> bytes);
    static PropertyValue data(std::vector<uint8_t>&& bytes);
    static PropertyValue array(std::vector<PropertyValue> elements);
    static PropertyValue mutableArray();
    // From parallel key and value lists; an entry whose value is "no value" is left out.
    static PropertyValue dictionary(const std::vector<std::string>& keys, const std::vector<PropertyValue>& values);
    static PropertyValue dictionary(std::initializer_list<std::pair<std::string_view, PropertyValue>> entries);
    static PropertyValue mutableDictionary();

    // Type tests; all false for "no value".
    bool hasValue() const noexcept { return _holding != Holding::Record || _payload.record != nullptr; }
    explicit operator bool() const noexcept { return hasValue(); }
    bool isNull() const noexcept;
    bool isNumber() const noexcept;
    bool isString() const noexcept;
    bool isData() const noexcept;
    bool isArray() const noexcept;
    bool isDictionary() const noexcept;
    bool isMutable() const noexcept;
    Kind kind() const noexcept;  // precondition: hasValue()

    // Numbers. Every reading is defined for every stored number (see PropertyValue.cpp for
    // the conversion rules); a value that is not a number reads as 0 / 0.0f / false.
    NumberKind numberKind() const noexcept;
    uint64_t toUInt64() const noexcept;
    float toFloat() const noexcept;
    double toDouble() const noexcept;
    bool toBool() const noexcept;

    // Strings. stringView() is empty for a value that is not a string.
    std::string_view stringView() const noexcept;
    size_t length() const noexcept;  // UTF-8 bytes
    bool appendString(std::string_view utf8);  // mutable strings only
    // Decodes data bytes as UTF-8; invalid UTF-8 or a non-data value gives no value.
    static PropertyValue stringFromData(const PropertyValue& data);

    // Data. bytes() is empty for a value that is not data.
    std::span<const uint8_t> bytes() const noexcept;

    // Arrays. Enumerating anything that is not an array yields no elements. An array read from
    // JSON that holds only numbers keeps them packed, and makes each element as it is asked for.
    class Elements;
    size_t count() const noexcept;                  // arrays and dictionaries
    PropertyValue at(size_t index) const;           // out of range: no value
    Elements elements() const noexcept;             // keeps the array alive
    bool append(PropertyValue element);             // mutable arrays only

    // Dictionaries.
    PropertyValue get(std::string_view key) const;  // missing key: no value
    bool set(std::string_view key, PropertyValue value);  // mutable only; no value removes the key
    bool remove(std::string_view key);              // mutable only
    std::vector<std::string> keys() const;
    PropertyValue mutableCopy() const;              // shallow: mutable copy of a dictionary, array or string

    // The text that "%@" shows in formatted strings and log lines.
    std::string description() const;

    // About what the value's records take on the heap, as the allocator rounds: what reading it
    // from JSON charges (see MemoryBudget). A record held twice counts twice; the shared null and
    // booleans count nothing.
    size_t heapBytes() const;

    // Deep structural equality (numbers compare by value); "no value" equals only itself.
    friend bool operator==(const PropertyValue& a, const PropertyValue& b) noexcept;

    // JSON text form. Parsing takes a data value (or text) holding UTF-8 JSON and yields no
    // value on any failure: malformed JSON, invalid UTF-8, trailing garbage, nesting deeper
    // than kMaxJSONDepth. Serialising yields a data value with compact UTF-8 JSON text, or
    // no value when the tree holds something JSON cannot represent (data) or is too deep.
    static constexpr size_t kMaxJSONDepth = 512;
    static PropertyValue fromJSON(const PropertyValue& data);
    static PropertyValue fromJSON(std::string_view text);
    PropertyValue toJSON() const;
    bool toJSON(std::string& out) const;  // appends compact JSON text; false on failure

    struct Record;

private:
    // What of a record the handle itself reads: how many handles hold it (and, packed beside the
    // count, whether it is mutable).
    struct Counted {
        mutable std::atomic<uint32_t> holders{1};
        bool isMutable = false;
    };
    // A number needs no record: a recording is mostly numbers, and a record of its own would
    // take 48 bytes of heap for each, besides the time to allocate and count it.
    enum class Holding : uint8_t { Record, Null, Number };

    union Payload {
        Counted* record;      // Holding::Record; no value when null
        uint64_t numberBits;  // Holding::Number: the value's bits (see Record::numberOf)
    };

    explicit PropertyValue(Counted* record) noexcept : _payload{.record = record} {}
    PropertyValue(NumberKind kind, uint64_t numberBits) noexcept
        : _payload{.numberBits = numberBits}, _holding(Holding::Number), _numberKind(kind) {}
    explicit PropertyValue(Holding holding) noexcept : _holding(holding) {}
    bool holdsRecord() const noexcept { return _holding == Holding::Record && _payload.record != nullptr; }
    static void destroy(Counted* record) noexcept;

    Payload _payload{.record = nullptr};
    Holding _holding = Holding::Record;
    NumberKind _numberKind = NumberKind::UInt64;  // Holding::Number
};

// The elements of an array, in order, each as a value of its own.
class PropertyValue::Elements {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PropertyValue;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PropertyValue;

        Iterator() noexcept = default;
        PropertyValue operator*() const { return _array->at(_index); }
        Iterator& operator++() noexcept {
            ++_index;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++_index;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a._index == b._index; }

    private:
        friend class Elements;
        Iterator(const PropertyValue* array, size_t index) noexcept : _array(array), _index(index) {}
        const PropertyValue* _array = nullptr;
        size_t _index = 0;
    };

    Iterator begin() const noexcept { return {&_array, 0}; }
    Iterator end() const noexcept { return {&_array, _size}; }
    size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    PropertyValue operator[](size_t index) const { return _array.at(index); }

private:
    friend class PropertyValue;
    explicit Elements(PropertyValue array) noexcept
        : _array(std::move(array)), _size(_array.isArray() ? _array.count() : 0) {}
    PropertyValue _array;
    size_t _size;
};

}  // namespace ZeltoTouch
