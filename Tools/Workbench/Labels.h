#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZeltoTouch::Tools {

// What the person meant to do during a stretch of a recording, and what the pipeline should
// make of it. The written form is docs/labels.md: a first line {"labelsVersion": 1}, then one
// JSON object per intended gesture.

enum class GestureKind { Tap, Hold, Slide, Brush, Palm, Idle };

// What a gesture should produce, for every kind in one table: the event that starts it (none
// for a gesture that must be rejected or is no gesture at all), whether the hold must move to
// another region, and how strongly a label of this kind claims an event that falls in several
// labels' windows (a higher claim wins; among equals the nearest start).
struct GestureExpectation {
    GestureKind kind;
    std::string_view name;     // as labels write it
    std::string_view trigger;  // the event kind that counts as the gesture, empty for none
    bool changesRegion;        // slide: the hold must change region before it ends
    int claim;
};
const GestureExpectation& expectationOf(GestureKind kind) noexcept;
std::optional<GestureKind> gestureKindNamed(std::string_view name) noexcept;

struct GestureLabel {
    GestureKind kind = GestureKind::Idle;
    std::vector<int64_t> regions;  // region numbers as events carry them; a slide's: from, to
    uint64_t startNs = 0;          // on the recording's clock, as its frames' timestamps
    uint64_t endNs = 0;

    friend bool operator==(const GestureLabel&, const GestureLabel&) = default;
};

inline constexpr uint64_t kLabelsVersion = 1;
// A label takes about a hundred bytes and two levels; a line beyond these limits is refused
// rather than read, whatever else it holds.
inline constexpr size_t kMaxLabelsLineBytes = 65536;
inline constexpr size_t kMaxLabelsNesting = 64;

// Reads the written form. Throws std::invalid_argument naming the line and what is wrong.
std::vector<GestureLabel> parseLabels(std::string_view text);
// The written form, version line first, one line per label, each ending in a newline.
std::string labelsText(std::span<const GestureLabel> labels);

// Where the labels of a recording live: REC.json beside it becomes REC.labels.jsonl.
std::string labelsPathFor(const std::string& recordingPath);
// The labels in a file; throws std::runtime_error naming the file and what is wrong with it.
std::vector<GestureLabel> readLabelsFile(const std::string& path);

// The region names labels use ("play-pause", "volume-up", "volume-down"), and back.
std::string labelRegionName(int64_t region);
std::optional<int64_t> labelRegionNamed(std::string_view name) noexcept;

}  // namespace ZeltoTouch::Tools
