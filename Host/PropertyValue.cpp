// Number readings are defined for every stored number:
//  - toUInt64: unsigned kinds as stored; signed integers wrap as two's complement (-1 gives
//    2^64-1); booleans give 0 or 1; floating values: NaN gives 0, values >= 2^64 give
//    UINT64_MAX, [0, 2^64) truncates toward zero, negative values truncate toward zero as int64
//    (saturating at INT64_MIN) and then wrap like a signed integer (-1.5 gives 2^64-1).
//  - toFloat / toDouble: integers convert to the nearest representable value; doubles beyond
//    the float range become +-inf; NaN stays NaN.
//  - toBool: nonzero is true; NaN is true, as in C.
// Equality compares numbers by value across kinds (the integer 1 equals the double 1.0, and
// -0.0 equals 0), with two exceptions: NaN equals NaN, so that every value equals itself, and
// booleans equal only booleans, so that true and 1 stay apart as they do in JSON.

#include "Host/PropertyValue.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "Host/NumberConversion.h"
#include "Host/PropertyValueRecord.h"
#include "Host/UTF8.h"

namespace ZeltoTouch {

using Record = PropertyValue::Record;
using Number = Record::Number;
using Entries = Record::Entries;
using Array = std::vector<PropertyValue>;
using Numbers = Record::Numbers;
using Bytes = std::vector<uint8_t>;

// A record must fit a 48-byte heap chunk, and a handle two words: dictionary entries and array
// elements are handles.
static_assert(sizeof(Record) <= 40);
// Growing the handle past two words breaks the build here, so anything added to PropertyValue must
// still fit beside its holding tag and payload.
static_assert(sizeof(PropertyValue) == 16);

namespace {

// Null, no value and numbers have no record, so Record::of gives null for them and every type test
// built on this helper is false for them.
template <typename T>
const T* contentAs(const PropertyValue& value) noexcept {
    const Record* record = Record::of(value);
    return record ? std::get_if<T>(&record->content) : nullptr;
}

// Mutating operations reach the content only of a mutable record of the right kind.
template <typename T>
T* mutableContentAs(PropertyValue& value) noexcept {
    // Values made by string(), data(), array() and dictionary() are immutable, so append, set,
    // remove and appendString get null here and return false without touching them.
    Record* record = Record::of(value);
    return record && record->isMutable ? std::get_if<T>(&record->content) : nullptr;
}

// Heterogeneous comparator for lower_bound, so a lookup by string_view needs no std::string;
// entries must stay sorted by key for it to hold.
bool keyLess(const Record::Entry& entry, std::string_view key) noexcept { return entry.first < key; }

// Binary search, correct only because normalized() and set() keep entries sorted with no repeated
// key; a miss returns end(), never the neighbouring entry.
Entries::const_iterator findEntry(const Entries& entries, std::string_view key) noexcept {
    auto it = std::lower_bound(entries.begin(), entries.end(), key, keyLess);
    return it != entries.end() && it->first == key ? it : entries.end();
}

// Booleans are kept in unsignedValue but are not integers here, so they never join the integer
// comparisons in numbersEqual.
bool isInteger(const Number& n) noexcept {
    using K = PropertyValue::NumberKind;
    return n.kind == K::UInt64 || n.kind == K::UInt32 || n.kind == K::Int64 || n.kind == K::Int32;
}
bool isSigned(const Number& n) noexcept { return Record::isSigned(n.kind); }
bool isFloating(const Number& n) noexcept { return Record::isFloating(n.kind); }

// Only the field that matches `kind` is stored, and the callers pass 0 for the other two; for
// example fromInt32(-5) keeps signedValue -5 with kind Int32.
PropertyValue makeNumber(PropertyValue::NumberKind kind, uint64_t u, int64_t i, double d) {
    Number number;
    number.kind = kind;
    if (isFloating(number)) number.floatingValue = d;
    else if (isSigned(number)) number.signedValue = i;
    else number.unsignedValue = u;
    return Record::holding(number);
}

// Integers above 2^53 lose precision here: 2^53 + 1 reads as 2^53.
double asDouble(const Number& n) noexcept {
    if (isFloating(n)) return n.floatingValue;
    return isSigned(n) ? static_cast<double>(n.signedValue) : static_cast<double>(n.unsignedValue);
}

// Exact comparison of an integer with a double: equal only when the double is that integer.
bool integerEqualsDouble(const Number& integer, double d) noexcept {
    // Fractions and NaN are refused first, and the range is checked before each cast, because
    // converting an out-of-range double to an integer is undefined behaviour.
    if (std::isnan(d) || d != std::trunc(d)) return false;
    if (isSigned(integer)) {
        // The upper bound is exclusive because 2^63 is exactly representable as a double but is
        // not an int64; likewise 2^64 for uint64 below.
        return d >= -NumberConversion::kTwoPow63 && d < NumberConversion::kTwoPow63 &&
               static_cast<int64_t>(d) == integer.signedValue;
    }
    return d >= 0 && d < NumberConversion::kTwoPow64 && static_cast<uint64_t>(d) == integer.unsignedValue;
}

bool numbersEqual(const Number& a, const Number& b) noexcept {
    using K = PropertyValue::NumberKind;
    // A boolean against any other kind is unequal, so true never equals the integer 1.
    if ((a.kind == K::Boolean) != (b.kind == K::Boolean)) return false;
    if (a.kind == K::Boolean) return a.unsignedValue == b.unsignedValue;
    if (isInteger(a) && isInteger(b)) {
        if (isSigned(a) == isSigned(b)) {
            return isSigned(a) ? a.signedValue == b.signedValue : a.unsignedValue == b.unsignedValue;
        }
        // Mixed signedness: the signed side must be non-negative, so Int64 -1 and UInt64 2^64-1
        // stay unequal even though their bits match.
        const Number& s = isSigned(a) ? a : b;
        const Number& u = isSigned(a) ? b : a;
        return s.signedValue >= 0 && static_cast<uint64_t>(s.signedValue) == u.unsignedValue;
    }
    if (isInteger(a)) return integerEqualsDouble(a, b.floatingValue);
    if (isInteger(b)) return integerEqualsDouble(b, a.floatingValue);
    // Both sides are floating here; without this line NaN would be unequal to itself.
    if (std::isnan(a.floatingValue) && std::isnan(b.floatingValue)) return true;
    return a.floatingValue == b.floatingValue;
}

// Text of a number as "%@" and descriptions show it: shortest round-trip form for floating kinds.
void appendNumber(std::string& out, const Number& n) {
    using K = PropertyValue::NumberKind;
    // 64 bytes holds any integer or shortest double text (at most about 24 characters), so the
    // result is appended without checking its error code.
    char buffer[64];
    std::to_chars_result result{};
    switch (n.kind) {
        case K::Boolean: out += n.unsignedValue ? "true" : "false"; return;
        case K::Int64:
        case K::Int32: result = std::to_chars(buffer, buffer + sizeof buffer, n.signedValue); break;
        case K::UInt64:
        case K::UInt32: result = std::to_chars(buffer, buffer + sizeof buffer, n.unsignedValue); break;
        case K::Float32:
            // Float32 is kept as a double but printed as a float, so 0.1f shows as "0.1" rather
            // than the digits of its double widening.
            result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(n.floatingValue));
            break;
        case K::Float64: result = std::to_chars(buffer, buffer + sizeof buffer, n.floatingValue); break;
    }
    out.append(buffer, result.ptr);
}

constexpr char kHex[] = "0123456789abcdef";

// Only the quote, the backslash and bytes below 0x20 are escaped; bytes from 0x80 pass through
// unchanged, so UTF-8 text keeps its bytes.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // Runs of characters that need no escape go in whole.
    for (size_t start = 0; start < text.size();) {
        const auto special = std::find_if(text.begin() + start, text.end(), [](char c) {
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        });
        const size_t end = static_cast<size_t>(special - text.begin());
        out.append(text, start, end - start);
        if (end == text.size()) break;
        switch (const char c = text[end]) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
        }
        // Resume just after the escaped byte; the next search starts there.
        start = end + 1;
    }
    out += '"';
}

// Data renders as lowercase hex in angle brackets: bytes 0x0A, 0xFF give <0aff>, and no bytes give
// <>.
void appendHexBytes(std::string& out, std::span<const uint8_t> bytes) {
    out += '<';
    for (uint8_t byte : bytes) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    out += '>';
}

// Shared by element arrays and packed number arrays, so both forms of the same array describe
// identically; at the depth limit the whole array is replaced by "[...]".
template <typename AppendElement>
void appendElements(std::string& out, size_t count, size_t depth, const AppendElement& appendElement) {
    if (depth >= PropertyValue::kMaxJSONDepth) {
        out += "[...]";
        return;
    }
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        appendElement(i);
    }
    out += ']';
}

// JSON-like rendering; strings are quoted inside containers only. Nesting beyond the JSON
// depth limit is elided rather than recursed into.
void appendDescription(std::string& out, const PropertyValue& value, bool quoteStrings, size_t depth) {
    // Numbers come first because they have no record and would otherwise fall into the no-value
    // branch below.
    if (const std::optional<Number> number = Record::numberOf(value)) return appendNumber(out, *number);
    const Record* record = Record::of(value);
    if (!record) {
        // No record and not null means the handle holds no value at all.
        out += value.isNull() ? "null" : "(no value)";
        return;
    }
    struct Visitor {
        std::string& out;
        bool quoteStrings;
        size_t depth;
        // Only a top-level string is left bare: "a" describes as a, while an array holding it
        // describes as ["a"].
        void operator()(const Record::Text& s) const {
            if (quoteStrings) appendQuoted(out, s.view());
            else out += s.view();
        }
        void operator()(const Bytes& bytes) const { appendHexBytes(out, bytes); }
        void operator()(const Array& elements) const {
            // Children are described one level deeper and always quoted, so the depth check in
            // appendElements bounds the recursion.
            appendElements(out, elements.size(), depth,
                           [&](size_t i) { appendDescription(out, elements[i], true, depth + 1); });
        }
        void operator()(const Numbers& numbers) const {
            appendElements(out, numbers.size(), depth, [&](size_t i) { appendNumber(out, numbers.at(i)); });
        }
        void operator()(const Entries& entries) const {
            if (depth >= PropertyValue::kMaxJSONDepth) {
                out += "{...}";
                return;
            }
            out += '{';
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i) out += ", ";
                // Keys are always quoted, even at the top level, since they sit inside the object
                // braces.
                appendQuoted(out, entries[i].first);
                out += ": ";
                appendDescription(out, entries[i].second, true, depth + 1);
            }
            out += '}';
        }
    };
    std::visit(Visitor{out, quoteStrings, depth}, record->content);
}

// Equality of two arrays of which one or both keep their numbers packed.
bool packedArraysEqual(const Record& a, const Record& b) noexcept {
    // The caller ensures at least one side is packed; `packed` becomes that side and `other` the
    // remaining one, which may be packed too.
    const Numbers* packed = std::get_if<Numbers>(&a.content);
    const Record& other = packed ? b : a;
    if (!packed) packed = std::get_if<Numbers>(&b.content);
    if (const Numbers* numbers = std::get_if<Numbers>(&other.content)) {
        if (numbers->size() != packed->size()) return false;
        for (size_t i = 0; i < numbers->size(); ++i) {
            if (!numbersEqual(numbers->at(i), packed->at(i))) return false;
        }
        return true;
    }
    // `other` is an element array here (the caller checked both are arrays); any element that is
    // not a number makes the arrays unequal.
    const Array& elements = std::get<Array>(other.content);
    if (elements.size() != packed->size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Example: packed [1, 2] equals an element array of the double 1.0 and the integer 2,
        // since each pair goes through numbersEqual.
        const std::optional<Number> number = Record::numberOf(elements[i]);
        if (!number || !numbersEqual(*number, packed->at(i))) return false;
    }
    return true;
}

// Both representations count as arrays for type tests and equality.
bool isArrayRecord(const Record& record) noexcept {
    return std::holds_alternative<Array>(record.content) || std::holds_alternative<Numbers>(record.content);
}

// True when `container` is `target` or holds it anywhere below; used to refuse insertions
// that would make a record contain itself (a cycle would never be freed and would make every
// traversal endless). Iterative, and each record is visited once, so shared subtrees and deep
// nesting cost neither time nor stack.
bool reaches(const Record* container, const Record* target) {
    // Inserting a container into itself is the shortest cycle and needs no walk.
    if (container == target) return true;
    std::vector<const Record*> pending{container};
    std::unordered_set<const Record*> visited{container};
    auto visit = [&](const PropertyValue& child) {
        const Record* record = Record::of(child);
        // Numbers, null and no value have no record and can hold nothing.
        if (!record) return false;
        if (record == target) return true;
        // Only element arrays and dictionaries can hold other records; strings, data and packed
        // numbers are leaves.
        bool isContainer = std::holds_alternative<Array>(record->content) ||
                           std::holds_alternative<Entries>(record->content);
        // The visited set means a subtree shared by several parents is walked once.
        if (isContainer && visited.insert(record).second) pending.push_back(record);
        return false;
    };
    while (!pending.empty()) {
        const Record* record = pending.back();
        pending.pop_back();
        if (auto* elements = std::get_if<Array>(&record->content)) {
            for (const auto& element : *elements) {
                if (visit(element)) return true;
            }
        } else if (auto* entries = std::get_if<Entries>(&record->content)) {
            for (const auto& entry : *entries) {
                if (visit(entry.second)) return true;
            }
        }
    }
    return false;
}

// Only an inserted array or dictionary can close a loop, and it does so exactly when it already
// reaches `container`; appending an array to itself is refused at the first check of reaches.
bool wouldFormCycle(const PropertyValue& container, const PropertyValue& inserted) {
    const Record* record = Record::of(inserted);
    if (!record) return false;
    bool isContainer = std::holds_alternative<Array>(record->content) || std::holds_alternative<Entries>(record->content);
    return isContainer && reaches(record, Record::of(container));
}

}  // namespace

// Sorts entries by key with a stable method, so among equal keys the order given is kept and
// "last" below means the one supplied last.
Entries Record::normalized(Entries entries) {
    auto byKey = [](const Entry& a, const Entry& b) { return std::string_view(a.first) < std::string_view(b.first); };
    // Already-sorted input skips sorting entirely, which is the common case for entries built from
    // sorted sources.
    if (!std::is_sorted(entries.begin(), entries.end(), byKey)) {
        // Objects are small: a stable insertion sort needs no buffer, where stable_sort takes one.
        constexpr size_t kInsertionSortLimit = 16;
        if (entries.size() <= kInsertionSortLimit) {
            for (auto it = entries.begin() + 1; it < entries.end(); ++it) {
                // An entry not smaller than its predecessor is already in place.
                if (!byKey(*it, *(it - 1))) continue;
                Entry moving = std::move(*it);
                auto hole = it;
                // Shift larger entries one slot right until the hole is where `moving` belongs.
                for (; hole != entries.begin() && byKey(moving, *(hole - 1)); --hole) *hole = std::move(*(hole - 1));
                *hole = std::move(moving);
            }
        } else {
            std::stable_sort(entries.begin(), entries.end(), byKey);
        }
    }
    // Keep the last of each run of equal keys, and only entries that hold a value.
    size_t kept = 0;
    // Example: b:1, a:2, b:3 sorts to a:2, b:1, b:3 and keeps a:2 and b:3. If the last of a run
    // holds no value the key vanishes entirely, even when an earlier entry had one.
    for (size_t i = 0; i < entries.size(); ++i) {
        bool lastOfRun = i + 1 == entries.size() || entries[i + 1].first != entries[i].first;
        if (!lastOfRun || !entries[i].second.hasValue()) continue;
        // Compacts in place, moving only when an entry was skipped before it.
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

// MARK: Creation

void PropertyValue::destroy(Counted* record) noexcept { delete static_cast<Record*>(record); }

// Null is a state of the handle alone; it takes no record.
PropertyValue PropertyValue::null() { return PropertyValue(Holding::Null); }
PropertyValue PropertyValue::fromUInt64(uint64_t value) { return makeNumber(NumberKind::UInt64, value, 0, 0); }
PropertyValue PropertyValue::fromInt64(int64_t value) { return makeNumber(NumberKind::Int64, 0, value, 0); }
PropertyValue PropertyValue::fromInt32(int32_t value) { return makeNumber(NumberKind::Int32, 0, value, 0); }
PropertyValue PropertyValue::fromUInt32(uint32_t value) { return makeNumber(NumberKind::UInt32, value, 0, 0); }
PropertyValue PropertyValue::fromFloat(float value) { return makeNumber(NumberKind::Float32, 0, 0, value); }
PropertyValue PropertyValue::fromDouble(double value) { return makeNumber(NumberKind::Float64, 0, 0, value); }
// Booleans are stored as unsignedValue 1 or 0, which numbersEqual and toBool read.
PropertyValue PropertyValue::fromBool(bool value) { return makeNumber(NumberKind::Boolean, value ? 1 : 0, 0, 0); }
PropertyValue PropertyValue::string(std::string_view utf8) { return Record::make<Record::Text>(false, utf8); }
PropertyValue PropertyValue::mutableString() { return Record::make<Record::Text>(true); }
// Copies the bytes into a new immutable record.
PropertyValue PropertyValue::data(std::span<const uint8_t> bytes) {
    return Record::make<Bytes>(false, bytes.begin(), bytes.end());
}
PropertyValue PropertyValue::data(std::vector<uint8_t>&& bytes) { return Record::make<Bytes>(false, std::move(bytes)); }
PropertyValue PropertyValue::array(std::vector<PropertyValue> elements) {
    return Record::make<Array>(false, std::move(elements));
}
PropertyValue PropertyValue::mutableArray() { return Record::make<Array>(true); }

// Duplicate keys are allowed here: normalized() keeps the value given last, and keys whose value
// is absent are dropped.
PropertyValue PropertyValue::dictionary(const std::vector<std::string>& keys, const std::vector<PropertyValue>& values) {
    if (keys.size() != values.size()) {
        throw std::invalid_argument("PropertyValue::dictionary: key and value lists differ in length");
    }
    Entries entries;
    entries.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], values[i]);
    return Record::make<Entries>(false, Record::normalized(std::move(entries)));
}

// Same rules as the vector form: sorted, last duplicate wins, absent values dropped.
PropertyValue PropertyValue::dictionary(std::initializer_list<std::pair<std::string_view, PropertyValue>> list) {
    Entries entries;
    entries.reserve(list.size());
    for (const auto& [key, value] : list) entries.emplace_back(std::string(key), value);
    return Record::make<Entries>(false, Record::normalized(std::move(entries)));
}

PropertyValue PropertyValue::mutableDictionary() { return Record::make<Entries>(true); }

// MARK: Type tests

bool PropertyValue::isNull() const noexcept { return _holding == Holding::Null; }
bool PropertyValue::isNumber() const noexcept { return _holding == Holding::Number; }
bool PropertyValue::isString() const noexcept { return contentAs<Record::Text>(*this) != nullptr; }
bool PropertyValue::isData() const noexcept { return contentAs<Bytes>(*this) != nullptr; }
// True for both element arrays and packed number arrays.
bool PropertyValue::isArray() const noexcept {
    const Record* record = Record::of(*this);
    return record && isArrayRecord(*record);
}
bool PropertyValue::isDictionary() const noexcept { return contentAs<Entries>(*this) != nullptr; }
// Only values with a record can be mutable; numbers and null never are.
bool PropertyValue::isMutable() const noexcept { return holdsRecord() && _payload.record->isMutable; }
PropertyValue::Kind PropertyValue::kind() const noexcept {
    if (_holding == Holding::Number) return Kind::Number;
    const Record* record = Record::of(*this);
    if (!record) return Kind::Null;
    // In the order of Record::Content.
    constexpr Kind kContentKinds[] = {Kind::String, Kind::Data, Kind::Array, Kind::Dictionary, Kind::Array};
    static_assert(std::size(kContentKinds) == std::variant_size_v<Record::Content>);
    return kContentKinds[record->content.index()];
}

// MARK: Numbers

PropertyValue::NumberKind PropertyValue::numberKind() const noexcept {
    // Non-numbers report UInt64, so the result means something only after isNumber().
    return _holding == Holding::Number ? _numberKind : NumberKind::UInt64;
}

uint64_t PropertyValue::toUInt64() const noexcept {
    const std::optional<Number> n = Record::numberOf(*this);
    // Anything that is not a number reads as 0, as the other readings below do with 0, 0.0 or
    // false.
    if (!n) return 0;
    if (isFloating(*n)) return NumberConversion::wrappingUInt64(n->floatingValue);
    // The cast keeps the two's complement bits, which is the wrap the file's rules describe.
    return isSigned(*n) ? static_cast<uint64_t>(n->signedValue) : n->unsignedValue;
}

float PropertyValue::toFloat() const noexcept {
    const std::optional<Number> n = Record::numberOf(*this);
    if (!n) return 0.0f;
    if (isFloating(*n)) return NumberConversion::roundedFloat(n->floatingValue);
    // Large integers round to the nearest float: 16777217 reads as 16777216.
    return isSigned(*n) ? static_cast<float>(n->signedValue) : static_cast<float>(n->unsignedValue);
}

double PropertyValue::toDouble() const noexcept {
    const std::optional<Number> n = Record::numberOf(*this);
    return n ? asDouble(*n) : 0.0;
}

bool PropertyValue::toBool() const noexcept {
    const std::optional<Number> n = Record::numberOf(*this);
    if (!n) return false;
    if (isFloating(*n)) return n->floatingValue != 0;  // NaN compares unequal: true
    return isSigned(*n) ? n->signedValue != 0 : n->unsignedValue != 0;
}

// MARK: Strings and data

std::string_view PropertyValue::stringView() const noexcept {
    // A non-string gives an empty view, so an empty string and a non-string look the same here;
    // isString() tells them apart.
    const Record::Text* s = contentAs<Record::Text>(*this);
    return s ? s->view() : std::string_view();
}

// Counts UTF-8 bytes, not characters: "é" has length 2.
size_t PropertyValue::length() const noexcept { return stringView().size(); }

bool PropertyValue::appendString(std::string_view utf8) {
    // Only a mutable string accepts text; the appended bytes go on as given, with no UTF-8 check
    // here.
    Record::Text* s = mutableContentAs<Record::Text>(*this);
    if (!s) return false;
    s->bytes.insert(s->bytes.end(), utf8.begin(), utf8.end());
    return true;
}

PropertyValue PropertyValue::stringFromData(const PropertyValue& data) {
    const Bytes* bytes = contentAs<Bytes>(data);
    if (!bytes) return {};
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Invalid UTF-8 gives no value rather than a repaired string; the result is immutable.
    return isValidUTF8(text) ? string(text) : PropertyValue();
}

std::span<const uint8_t> PropertyValue::bytes() const noexcept {
    const Bytes* b = contentAs<Bytes>(*this);
    return b ? std::span<const uint8_t>(*b) : std::span<const uint8_t>();
}

// MARK: Arrays and dictionaries

size_t PropertyValue::count() const noexcept {
    // Zero both for empty containers and for values that are not containers at all.
    if (const Array* elements = contentAs<Array>(*this)) return elements->size();
    if (const Numbers* numbers = contentAs<Numbers>(*this)) return numbers->size();
    if (const Entries* entries = contentAs<Entries>(*this)) return entries->size();
    return 0;
}

PropertyValue PropertyValue::at(size_t index) const {
    if (const Numbers* numbers = contentAs<Numbers>(*this)) {
        // A packed element is rebuilt as a new number value on each call; an index out of range
        // gives no value.
        return index < numbers->size() ? Record::holding(numbers->at(index)) : PropertyValue();
    }
    const Array* elements = contentAs<Array>(*this);
    return elements && index < elements->size() ? (*elements)[index] : PropertyValue();
}

PropertyValue::Elements PropertyValue::elements() const noexcept { return Elements(*this); }

bool PropertyValue::append(PropertyValue element) {
    // Packed arrays are not Array content, so they refuse appends just as immutable arrays do;
    // mutableCopy() unpacks them first.
    Array* elements = mutableContentAs<Array>(*this);
    if (!elements || !element.hasValue() || wouldFormCycle(*this, element)) return false;
    elements->push_back(std::move(element));
    return true;
}

PropertyValue PropertyValue::get(std::string_view key) const {
    const Entries* entries = contentAs<Entries>(*this);
    if (!entries) return {};
    auto it = findEntry(*entries, key);
    return it != entries->end() ? it->second : PropertyValue();
}

bool PropertyValue::set(std::string_view key, PropertyValue value) {
    // Setting a key to no value removes it, matching normalized() dropping absent values.
    if (!value.hasValue()) return remove(key);
    Entries* entries = mutableContentAs<Entries>(*this);
    if (!entries || wouldFormCycle(*this, value)) return false;
    // Insertion at the lower bound keeps the entries sorted, which findEntry relies on; an
    // existing key is overwritten in place.
    auto it = std::lower_bound(entries->begin(), entries->end(), key, keyLess);
    if (it != entries->end() && it->first == key) it->second = std::move(value);
    else entries->emplace(it, std::string(key), std::move(value));
    return true;
}

bool PropertyValue::remove(std::string_view key) {
    Entries* entries = mutableContentAs<Entries>(*this);
    if (!entries) return false;
    auto it = findEntry(*entries, key);
    // Removing an absent key still returns true; false means only that this is not a mutable
    // dictionary.
    if (it != entries->end()) entries->erase(it);
    return true;
}

std::vector<std::string> PropertyValue::keys() const {
    std::vector<std::string> result;
    if (const Entries* entries = contentAs<Entries>(*this)) {
        result.reserve(entries->size());
        // Keys come out in sorted order, since entries are stored that way.
        for (const auto& entry : *entries) result.push_back(entry.first);
    }
    return result;
}

PropertyValue PropertyValue::mutableCopy() const {
    const Record* record = Record::of(*this);
    if (!record) return {};
    const auto& content = record->content;
    // A packed array becomes a mutable element array of number values, so append works on the
    // copy.
    if (const Numbers* numbers = std::get_if<Numbers>(&content)) {
        Array elements;
        elements.reserve(numbers->size());
        for (size_t i = 0; i < numbers->size(); ++i) elements.push_back(Record::holding(numbers->at(i)));
        return Record::make<Array>(true, std::move(elements));
    }
    bool copyable = std::holds_alternative<Record::Text>(content) || std::holds_alternative<Array>(content) ||
                    std::holds_alternative<Entries>(content);
    // Data and any value without a record give no value, since only strings, arrays and
    // dictionaries have mutable forms.
    return copyable ? Record::copy(*record, true) : PropertyValue();
}

// MARK: Description, size and equality

std::string PropertyValue::description() const {
    std::string out;
    // Starts at depth 0 with strings unquoted, so a bare string describes as its own text.
    appendDescription(out, *this, false, 0);
    return out;
}

// Without recursion: a value built in code may nest deeper than any stack.
size_t PropertyValue::heapBytes() const {
    size_t bytes = 0;
    std::vector<const Record*> pending{Record::of(*this)};
    while (!pending.empty()) {
        const Record* record = pending.back();
        pending.pop_back();
        // Records are pushed onto the stack without a null check, so leaves are filtered out here
        // instead.
        if (!record) continue;  // no value, null or a number: nothing beyond the handle
        const auto& content = record->content;
        bytes += kRecordHeapBytes;
        if (const auto* text = std::get_if<Record::Text>(&content)) {
            bytes += MemoryBudget::blockBytes(text->bytes.capacity());
        } else if (const Bytes* data = std::get_if<Bytes>(&content)) {
            bytes += MemoryBudget::blockBytes(data->capacity());
        } else if (const Numbers* numbers = std::get_if<Numbers>(&content)) {
            bytes += numbers->heapBytes();
        } else if (const Array* elements = std::get_if<Array>(&content)) {
            // Example: an array with capacity 3 asks for 3 × 16 = 48 bytes, and blockBytes rounds
            // 48 + 8 up to 64.
            bytes += MemoryBudget::blockBytes(elements->capacity() * sizeof(PropertyValue));
            for (const PropertyValue& element : *elements) pending.push_back(Record::of(element));
        } else if (const Entries* entries = std::get_if<Entries>(&content)) {
            bytes += MemoryBudget::blockBytes(entries->capacity() * sizeof(Record::Entry));
            for (const auto& [key, value] : *entries) {
                // Keys are charged only when they outgrow the string's inline buffer.
                bytes += MemoryBudget::stringBytes(key);
                pending.push_back(Record::of(value));
            }
        }
    }
    return bytes;
}

bool operator==(const PropertyValue& a, const PropertyValue& b) noexcept {
    // A number against anything that is not a number is unequal, since numberOf gives nothing for
    // the other side.
    if (a.isNumber() || b.isNumber()) {
        const std::optional<Number> na = Record::numberOf(a), nb = Record::numberOf(b);
        return na && nb && numbersEqual(*na, *nb);
    }
    // Null equals only null; null against no value is unequal.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    const Record* ra = Record::of(a);
    const Record* rb = Record::of(b);
    // The same record, or no value on both sides, is equal without looking further.
    if (ra == rb) return true;
    if (!ra || !rb) return false;
    const bool packed = std::holds_alternative<Numbers>(ra->content) || std::holds_alternative<Numbers>(rb->content);
    // A packed array can equal an element array of the same numbers, so the kind indices are
    // compared only after this test.
    if (packed) return isArrayRecord(*ra) && isArrayRecord(*rb) && packedArraysEqual(*ra, *rb);
    if (ra->content.index() != rb->content.index()) return false;
    return std::visit(
        [ra, rb](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // The indices matched above, so this get cannot throw.
            const T& y = std::get<T>(rb->content);
            if constexpr (std::is_same_v<T, Numbers>) return packedArraysEqual(*ra, *rb);
            else return x == y;
        },
        ra->content);
}

}  // namespace ZeltoTouch
