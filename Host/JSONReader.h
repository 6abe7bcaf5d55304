#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Host/PropertyValue.h"

namespace ZeltoTouch {

// The events of a JSON text as it is read, so a reader can build exactly what it needs without
// an intermediate tree. Strings and keys arrive as valid UTF-8, numbers as their text, and
// nesting never goes deeper than PropertyValue::kMaxJSONDepth. Returning false stops the read.
class JSONEventHandler {
public:
    virtual ~JSONEventHandler() = default;

    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool number(std::string_view text) = 0;
    virtual bool string(std::string_view text) = 0;
    virtual bool key(std::string_view text) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject(size_t memberCount) = 0;
    virtual bool startArray() = 0;
    virtual bool endArray(size_t elementCount) = 0;
};

// Reads `text` as one JSON document into `handler`. False when the text is not one well-formed
// JSON document (invalid UTF-8, too deep, anything after it included) or the handler stopped.
bool readJSON(std::string_view text, JSONEventHandler& handler);

// Hands out a JSON text piece by piece: each call fills the start of `buffer` and returns how
// many bytes it put there, 0 at the end of the text. It may throw, which ends the read.
using JSONChunkSource = std::function<size_t(std::span<char> buffer)>;
// As readJSON, for a text read in pieces, so that it is never held whole.
bool readJSON(const JSONChunkSource& source, JSONEventHandler& handler);

// True when JSON reading takes the number `text` (in JSON's number grammar): every number but one
// beyond the double range.
bool isReadableJSONNumber(std::string_view text);

// The memory a reader may take for what it builds from a text, so that a hostile text is refused
// before it can take more. What is built is charged as the allocator hands it out.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) noexcept : _limit(limit) {}

    // False once more than the limit has been taken, ever: a reader stops then.
    bool take(uint64_t bytes) noexcept {
        _taken += bytes;
        _exceeded = _exceeded || _taken > _limit;
        return !_exceeded;
    }
    // For what was built and let go again.
    void giveBack(uint64_t bytes) noexcept { _taken -= bytes < _taken ? bytes : _taken; }
    bool exceeded() const noexcept { return _exceeded; }
    uint64_t taken() const noexcept { return _taken; }
    uint64_t limit() const noexcept { return _limit; }

    // The heap a request for `bytes` takes: glibc's chunks hold 8 bytes of their own, in steps of
    // 16, at least 32.
    static constexpr uint64_t blockBytes(uint64_t bytes) noexcept {
        return bytes == 0 ? 0 : bytes + 8 <= 32 ? 32 : (bytes + 8 + 15) / 16 * 16;
    }
    // What a string keeps on the heap beyond its object: libstdc++ keeps up to 15 bytes inside it.
    static uint64_t stringBytes(const std::string& text) noexcept {
        return text.capacity() <= 15 ? 0 : blockBytes(text.capacity() + 1);
    }

private:
    uint64_t _limit;
    uint64_t _taken = 0;
    bool _exceeded = false;
};

// Builds PropertyValues from the events of JSON values, as PropertyValue::fromJSON reads them.
// Values may be fed one after another; each completed top-level value waits in the builder.
// An array of numbers only is packed (see PropertyValue::elements()).
class JSONValueBuilder final : public JSONEventHandler {
public:
    JSONValueBuilder() = default;
    // Charges everything it builds, and the stacks it builds on, to `budget`, and stops once the
    // budget is spent. What it charged for a value stays charged after the value is taken.
    explicit JSONValueBuilder(MemoryBudget& budget) noexcept : _budget(&budget) {}

    bool null() override;
    bool boolean(bool value) override;
    bool number(std::string_view text) override;
    bool string(std::string_view text) override;
    bool key(std::string_view text) override;
    bool startObject() override;
    bool endObject(size_t memberCount) override;
    bool startArray() override;
    bool endArray(size_t elementCount) override;

    // True when no object or array is open: the last value fed is complete.
    bool isBetweenValues() const noexcept { return _openContainers == 0; }
    // The one completed value, taken out of the builder; no value unless exactly one is waiting.
    PropertyValue takeResult();

private:
    bool push(PropertyValue value, uint64_t heapBytes);
    // The innermost open array holds something else than numbers too: its numbers become values.
    bool unpackNumbers();
    // What a stack took since it had `capacityBefore`: the old block is let go as the new one is taken.
    template <typename T>
    static uint64_t growthOf(const std::vector<T>& stack, size_t capacityBefore) noexcept;
    // Charges, or gives back, what the packed numbers' blocks took since they were last charged.
    bool chargeNumbers();

    MemoryBudget* _budget = nullptr;
    std::vector<PropertyValue> _values;
    std::vector<std::string> _keys;
    // The innermost open array's numbers, packed in blocks, while it holds nothing else.
    std::vector<std::vector<uint8_t>> _numberBlocks;
    bool _packing = false;  // whether _numberBlocks hold the innermost open array's elements
    uint64_t _numbersCharged = 0;
    size_t _openContainers = 0;
};

}  // namespace ZeltoTouch
