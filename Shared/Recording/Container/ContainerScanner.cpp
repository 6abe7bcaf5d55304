#include "Shared/Recording/Container/ContainerScanner.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Host/JSONReader.h"
#include "Host/UTF8.h"
#include "Shared/Recording/Container/ContainerFormat.h"
#include "Shared/Util/Hex.h"
#include "Shared/Util/PlainASCII.h"

namespace ZeltoTouch::RecordingContainer {

namespace {

using Frame = RecordingFrame;

// Values nested deeper are left to the usual way, which knows the whole limit.
constexpr size_t kMaxValueDepth = 64;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Fewer digits than UINT64_MAX has (20) always fit in 64 bits.
constexpr size_t kDigitsThatAlwaysFit = 20;

// One pass over the text; every step either matches and moves on or makes the scan fail.
class Scanner {
public:
    Scanner(std::string_view text, MemoryBudget& budget) : _text(text), _budget(budget), _builder(budget) {}

    bool container(RecordingFrameList& frames, uint64_t& droppedStateFrames) {
        static const std::string droppedMember = ",\"" + std::string(kDroppedStateFramesKey) + "\":";
        if (!literal(R"({"Version":2)")) return false;
        if (literal(droppedMember) && !count(droppedStateFrames)) return false;
        if (!literal(R"(,"Frames":[)")) return false;
        if (!literal("]")) {
            do {
                if (!frame(frames)) return false;
            } while (literal(","));
            if (!literal("]")) return false;
        }
        return literal("}") && _pos == _text.size();
    }

private:
    // Moves past `expected` if the text goes on with it.
    bool literal(std::string_view expected) {
        if (_text.substr(_pos, expected.size()) != expected) return false;
        _pos += expected.size();
        return true;
    }
    // The same for the writer's fixed spellings, compared without a call: their length is known.
    template <size_t N>
    bool literal(const char (&expected)[N]) {
        constexpr size_t length = N - 1;
        if (_text.size() - _pos < length || std::memcmp(_text.data() + _pos, expected, length) != 0) return false;
        _pos += length;
        return true;
    }
    bool peek(char c) const { return _pos < _text.size() && _text[_pos] == c; }

    // Built in its place in the list: a scan that fails drops the whole list.
    bool frame(RecordingFrameList& frames) {
        Frame& frame = frames.emplace_back();
        if (!literal(R"({"Type":")")) return false;
        if (!type(frame.type) || !literal(R"(","Timestamp":)") || !count(frame.timestamp)) return false;
        if (frame.type == Frame::Type::InputReport) {
            if (!literal(R"(,"Data":")") || !reportData(frame)) return false;
        } else {
            std::string_view key;
            if (!literal(R"(,"Key":")") || !string(key)) return false;
            frame.key = key;
            if (literal(R"(,"Value":)") && !value(0, frame)) return false;
        }
        return literal("}") && _budget.take(frameHeapBytes(frame));
    }
    bool type(Frame::Type& type) {
        for (const Frame::Type candidate : {Frame::Type::InputReport, Frame::Type::State, Frame::Type::Metadata}) {
            if (!literal(frameTypeName(candidate))) continue;
            type = candidate;
            return true;
        }
        return false;
    }
    // A plain integer as the writer spells it: digits, no leading zero.
    bool count(uint64_t& value) {
        const std::string_view rest = _text.substr(_pos);
        size_t length = 0;
        uint64_t parsed = 0;  // wraps past 19 digits, where std::from_chars reads instead
        for (; length < rest.size() && isDigit(rest[length]); ++length) {
            parsed = parsed * 10 + static_cast<uint64_t>(rest[length] - '0');
        }
        _pos += length;
        const std::string_view digits = rest.substr(0, length);
        if (digits.empty() || (length > 1 && digits.front() == '0')) return false;
        if (length < kDigitsThatAlwaysFit) {  // nearly every count: no overflow to look for
            value = parsed;
            return true;
        }
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
    }
    // After the opening quote: text up to the closing one, which it moves past. Escapes and
    // control characters (which JSON forbids unescaped) are left to the usual way. Plain ASCII,
    // nearly all of it, is passed over in wide steps and needs no UTF-8 check.
    bool string(std::string_view& text) {
        const size_t start = _pos;
        _pos += Util::plainASCIIPrefix(_text.substr(_pos));
        bool ascii = true;
        for (; _pos < _text.size() && _text[_pos] != '"'; ++_pos) {
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '\\' || c < 0x20) return false;
            ascii = false;
        }
        if (_pos == _text.size()) return false;
        text = _text.substr(start, _pos - start);
        ++_pos;
        return ascii || isValidUTF8(text);
    }
    // The writer's hex text, "xx " per byte up to the closing quote, is decoded in one pass;
    // any other spelling is read as a string and decoded the stream-compatible way.
    bool reportData(Frame& frame) {
        const size_t quote = _text.find('"', _pos);
        if (quote != std::string_view::npos) {
            const std::string_view hex = _text.substr(_pos, quote - _pos);
            _scratch.resize(hex.size() / 3);
            if (hex.size() % 3 == 0 && Util::decodeWrittenHex(hex, _scratch.data()) == _scratch.size()) {
                frame.data = ReportBytes(_scratch);
                _pos = quote + 1;
                return true;
            }
        }
        std::string_view hex;
        if (!string(hex)) return false;
        _scratch.clear();
        try {
            Util::appendBytesFromHexText(hex, _scratch);
        } catch (const std::invalid_argument&) {
            return false;
        }
        frame.data = ReportBytes(_scratch);
        return true;
    }

    // A JSON value, compact, into the builder the usual way feeds too.
    bool value(size_t depth, Frame& frame) {
        if (!element(depth)) return false;
        frame.value = _builder.takeResult();
        return frame.value.hasValue();
    }
    bool element(size_t depth) {
        if (depth > kMaxValueDepth || _pos == _text.size()) return false;
        switch (_text[_pos]) {
            case '{': return members(depth);
            case '[': return elements(depth);
            case '"': {
                std::string_view text;
                ++_pos;
                return string(text) && _builder.string(text);
            }
            case 'n': return literal("null") && _builder.null();
            case 't': return literal("true") && _builder.boolean(true);
            case 'f': return literal("false") && _builder.boolean(false);
            default: return number();
        }
    }
    bool members(size_t depth) {
        ++_pos;
        if (!_builder.startObject()) return false;
        size_t count = 0;
        if (!literal("}")) {
            do {
                std::string_view key;
                if (!literal("\"") || !string(key) || !literal(":") || !_builder.key(key)) return false;
                if (!element(depth + 1)) return false;
                ++count;
            } while (literal(","));
            if (!literal("}")) return false;
        }
        return _builder.endObject(count);
    }
    bool elements(size_t depth) {
        ++_pos;
        if (!_builder.startArray()) return false;
        size_t count = 0;
        if (!literal("]")) {
            do {
                if (!element(depth + 1)) return false;
                ++count;
            } while (literal(","));
            if (!literal("]")) return false;
        }
        return _builder.endArray(count);
    }
    // JSON's number grammar; the builder reads the text as the usual way hands it over.
    bool number() {
        const size_t start = _pos;
        const auto digits = [this] {
            const size_t first = _pos;
            while (_pos < _text.size() && isDigit(_text[_pos])) ++_pos;
            return _pos > first;
        };
        if (peek('-')) ++_pos;
        if (peek('0')) {
            ++_pos;
        } else if (!digits()) {
            return false;
        }
        if (peek('.')) {
            ++_pos;
            if (!digits()) return false;
        }
        if (peek('e') || peek('E')) {
            ++_pos;
            if (peek('+') || peek('-')) ++_pos;
            if (!digits()) return false;
        }
        return _builder.number(_text.substr(start, _pos - start));
    }

    std::string_view _text;
    size_t _pos = 0;
    MemoryBudget& _budget;
    JSONValueBuilder _builder;
    std::vector<uint8_t> _scratch;
};

}  // namespace

bool scanWriterShape(std::string_view text, RecordingFrameList& frames, uint64_t& droppedStateFrames,
                     MemoryBudget& budget) {
    RecordingFrameList scanned(frames.get_allocator());
    uint64_t dropped = 0;
    if (!Scanner(text, budget).container(scanned, dropped)) return false;
    frames.splice(frames.end(), scanned);
    droppedStateFrames = dropped;
    return true;
}

}  // namespace ZeltoTouch::RecordingContainer
