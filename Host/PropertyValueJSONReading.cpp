// JSON reading: RapidJSON's SAX reader hands its events to a JSONEventHandler, and
// JSONValueBuilder builds PropertyValue trees from them directly, with no intermediate DOM.
//
// The reader scans strings sixteen bytes at a time. Its SIMD paths are switched on here, in the
// only file that includes the reader, so every use of it sees the same definitions (the writer's
// own SIMD path stays off: other files instantiate it too).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <rapidjson/reader.h>

#include "Host/JSONReader.h"
#include "Host/PropertyValueRecord.h"
#include "Host/UTF8.h"

namespace ZeltoTouch {

using Record = PropertyValue::Record;

namespace {

// Integers keep their exact 64-bit value: non-negative ones (and -0) as unsigned, negative ones
// as signed. Everything else, and integers beyond 64 bits, reads as the nearest double; a number
// beyond the double range is refused, one below it reads as zero. `text` is NUL-terminated.
std::optional<Record::Number> readNumber(std::string_view text) {
    using Kind = PropertyValue::NumberKind;
    Record::Number number;
    const char* end = text.data() + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            int64_t value = 0;
            if (const auto r = std::from_chars(text.data(), end, value); r.ec == std::errc() && r.ptr == end) {
                if (value == 0) {
                    number.kind = Kind::UInt64;
                    number.unsignedValue = 0;
                } else {
                    number.kind = value >= INT32_MIN ? Kind::Int32 : Kind::Int64;
                    number.signedValue = value;
                }
                return number;
            }
        } else {
            uint64_t value = 0;
            if (const auto r = std::from_chars(text.data(), end, value); r.ec == std::errc() && r.ptr == end) {
                number.kind = Kind::UInt64;
                number.unsignedValue = value;
                return number;
            }
        }
    }
    double value = 0;
    const auto r = std::from_chars(text.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end) {
        if (r.ec != std::errc::result_out_of_range) return std::nullopt;
        // Out of range: the C library tells overflow (infinite) from underflow (zero or subnormal).
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        value = strtod_l(text.data(), nullptr, cLocale);
        if (!std::isfinite(value)) return std::nullopt;
    }
    number.kind = Kind::Float64;
    number.floatingValue = value;
    return number;
}

// Hands RapidJSON's events to a JSONEventHandler, checking what every handler relies on:
// encoding (one pass over a finished string is several times faster than the reader's
// per-character validation) and depth.
class EventForwarder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EventForwarder> {
public:
    explicit EventForwarder(JSONEventHandler& handler) : _handler(handler) {}

    bool Null() { return _handler.null(); }
    bool Bool(bool b) { return _handler.boolean(b); }
    // Numbers arrive as text: the reader's own conversion misreads some (a zero with a large
    // exponent) and turns numbers beyond the double range into infinities.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return _handler.number({text, length}); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        return isValidUTF8(view) && _handler.string(view);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        return isValidUTF8(view) && _handler.key(view);
    }
    bool StartObject() { return open() && _handler.startObject(); }
    bool StartArray() { return open() && _handler.startArray(); }
    bool EndObject(rapidjson::SizeType count) { return close() && _handler.endObject(count); }
    bool EndArray(rapidjson::SizeType count) { return close() && _handler.endArray(count); }

private:
    bool open() { return ++_depth <= PropertyValue::kMaxJSONDepth; }
    bool close() {
        --_depth;
        return true;
    }

    JSONEventHandler& _handler;
    size_t _depth = 0;
};

// The text, NUL-terminated and padded: the reader's aligned sixteen-byte loads may reach up to
// fifteen bytes past the terminating NUL, which must still be memory of ours.
std::unique_ptr<char[]> paddedCopy(std::string_view text) {
    constexpr size_t kPadding = 16;
    auto buffer = std::make_unique_for_overwrite<char[]>(text.size() + kPadding);
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    std::memset(buffer.get() + text.size(), 0, kPadding);
    return buffer;
}

// A text read in pieces, as the reader's input stream: like its file stream, it ends with a NUL
// character once the source has no more.
class ChunkStream {
public:
    using Ch = char;

    explicit ChunkStream(const JSONChunkSource& source) : _source(source) { refill(); }

    Ch Peek() const { return _current < _end ? *_current : '\0'; }
    Ch Take() {
        if (_current == _end) return '\0';
        const Ch c = *_current++;
        ++_taken;
        if (_current == _end) refill();
        return c;
    }
    size_t Tell() const { return _taken; }
    // True once every byte of the source has been taken.
    bool exhausted() const { return _current == _end; }

    // The reader's interface for in-place parsing, which this stream does not offer.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    void refill() {
        _current = _buffer;
        _end = _buffer + _source(std::span(_buffer));
    }

    const JSONChunkSource& _source;
    char _buffer[1 << 16];
    const char* _current = _buffer;
    const char* _end = _buffer;
    size_t _taken = 0;
};

constexpr unsigned kReadFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

}  // namespace

bool readJSON(std::string_view text, JSONEventHandler& handler) {
    const std::unique_ptr<char[]> buffer = paddedCopy(text);
    rapidjson::StringStream stream(buffer.get());
    EventForwarder forwarder(handler);
    rapidjson::Reader reader;
    if (reader.Parse<kReadFlags>(stream, forwarder).IsError()) return false;
    // The stream ends at the NUL byte; one inside the text must not end the document early.
    return stream.Tell() == text.size();
}

bool readJSON(const JSONChunkSource& source, JSONEventHandler& handler) {
    const auto stream = std::make_unique<ChunkStream>(source);  // its buffer is too big for the stack
    EventForwarder forwarder(handler);
    rapidjson::Reader reader;
    if (reader.Parse<kReadFlags>(*stream, forwarder).IsError()) return false;
    // As above: a NUL byte inside the text ends the document early.
    return stream->exhausted();
}

bool isReadableJSONNumber(std::string_view text) { return readNumber(text).has_value(); }

// Builds the tree bottom-up: finished values wait on one stack (keys on another) until their
// container ends, and each container takes its children in one move. The numbers of an array
// that holds nothing else wait packed, and the array takes them packed.
bool JSONValueBuilder::null() { return unpackNumbers() && push(PropertyValue::null(), 0); }
bool JSONValueBuilder::boolean(bool value) { return unpackNumbers() && push(PropertyValue::fromBool(value), 0); }

bool JSONValueBuilder::number(std::string_view text) {
    const std::optional<Record::Number> number = readNumber(text);
    if (!number) return false;
    if (!_packing) return push(Record::holding(*number), 0);
    return !Record::Numbers::append(_numberBlocks, *number) || chargeNumbers();
}

bool JSONValueBuilder::string(std::string_view text) {
    return unpackNumbers() &&
           push(Record::make<Record::Text>(false, text), kRecordHeapBytes + MemoryBudget::blockBytes(text.size()));
}

bool JSONValueBuilder::key(std::string_view text) {
    const size_t capacity = _keys.capacity();
    _keys.emplace_back(text);
    return !_budget || _budget->take(MemoryBudget::stringBytes(_keys.back()) + growthOf(_keys, capacity));
}

bool JSONValueBuilder::startObject() {
    if (!unpackNumbers()) return false;
    ++_openContainers;
    return true;
}

bool JSONValueBuilder::startArray() {
    if (!unpackNumbers()) return false;
    ++_openContainers;
    _packing = true;
    return true;
}

bool JSONValueBuilder::endArray(size_t count) {
    --_openContainers;
    if (_packing && count != 0) {
        _packing = false;
        // A run of more than one block is handed over whole, already charged; one block is
        // copied to its size, so that the next array reuses the run's block.
        Record::Numbers numbers;
        uint64_t heapBytes = kRecordHeapBytes;
        if (_numberBlocks.size() > 1) {
            numbers.blocks = std::move(_numberBlocks);
            _numberBlocks = {};
            _numbersCharged = 0;
        } else {
            numbers.blocks = {_numberBlocks.front()};
            heapBytes += numbers.heapBytes();
            _numberBlocks.front().clear();
        }
        return push(Record::make<Record::Numbers>(false, std::move(numbers)), heapBytes);
    }
    _packing = false;
    std::vector<PropertyValue> elements(std::make_move_iterator(_values.end() - static_cast<ptrdiff_t>(count)),
                                        std::make_move_iterator(_values.end()));
    _values.resize(_values.size() - count);
    const uint64_t heapBytes = kRecordHeapBytes + MemoryBudget::blockBytes(count * sizeof(PropertyValue));
    return push(Record::make<std::vector<PropertyValue>>(false, std::move(elements)), heapBytes);
}

bool JSONValueBuilder::endObject(size_t count) {
    Record::Entries entries;
    entries.reserve(count);
    const size_t firstKey = _keys.size() - count, firstValue = _values.size() - count;
    for (size_t i = 0; i < count; ++i) {
        entries.emplace_back(std::move(_keys[firstKey + i]), std::move(_values[firstValue + i]));
    }
    _keys.resize(firstKey);
    _values.resize(firstValue);
    --_openContainers;
    const uint64_t heapBytes = kRecordHeapBytes + MemoryBudget::blockBytes(count * sizeof(Record::Entry));
    return push(Record::make<Record::Entries>(false, Record::normalized(std::move(entries))), heapBytes);
}

PropertyValue JSONValueBuilder::takeResult() {
    PropertyValue result = _values.size() == 1 && isBetweenValues() ? std::move(_values.front()) : PropertyValue();
    _values.clear();
    return result;
}

bool JSONValueBuilder::push(PropertyValue value, uint64_t heapBytes) {
    const size_t capacity = _values.capacity();
    _values.push_back(std::move(value));
    return !_budget || _budget->take(heapBytes + growthOf(_values, capacity));
}

bool JSONValueBuilder::unpackNumbers() {
    if (!_packing) return true;
    _packing = false;
    if (_numberBlocks.empty()) return true;
    for (size_t i = 0; i < Record::Numbers::size(_numberBlocks); ++i) {
        if (!push(Record::holding(Record::Numbers::at(_numberBlocks, i)), 0)) return false;
    }
    _numberBlocks.resize(1);
    _numberBlocks.front().clear();
    return chargeNumbers();
}

bool JSONValueBuilder::chargeNumbers() {
    const uint64_t now = Record::Numbers::heapBytes(_numberBlocks);
    if (now < _numbersCharged && _budget) _budget->giveBack(_numbersCharged - now);
    const uint64_t growth = now > _numbersCharged ? now - _numbersCharged : 0;
    _numbersCharged = now;
    return !_budget || _budget->take(growth);
}

template <typename T>
uint64_t JSONValueBuilder::growthOf(const std::vector<T>& stack, size_t capacityBefore) noexcept {
    if (stack.capacity() == capacityBefore) return 0;
    return MemoryBudget::blockBytes(stack.capacity() * sizeof(T)) - MemoryBudget::blockBytes(capacityBefore * sizeof(T));
}

PropertyValue PropertyValue::fromJSON(std::string_view text) {
    JSONValueBuilder builder;
    return readJSON(text, builder) ? builder.takeResult() : PropertyValue();
}

PropertyValue PropertyValue::fromJSON(const PropertyValue& data) {
    if (data.isString()) return fromJSON(data.stringView());
    auto bytes = data.bytes();
    if (!data.isData()) return {};
    return fromJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ZeltoTouch
