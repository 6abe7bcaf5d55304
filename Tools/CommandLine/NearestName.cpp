/*
 * Suggests a candidate name for a mistyped word by case-insensitive edit distance: closestName
 * scans the candidates with editDistance and keeps the nearest, and nearestName passes that result
 * on only when its distance stays within a limit set by the candidate's length.
 */
#include "Tools/CommandLine/NearestName.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>

namespace ZeltoTouch::Tools {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Insertions, deletions and substitutions turning one into the other.
size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the table suffices: row[j] holds the distance from the first i letters of a to
    // the first j of b, starting as 0..b.size(), the cost of inserting j letters.
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous row's value at j-1 before row[j] is overwritten; row[0]
        // becomes i, the cost of deleting all i letters.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            diagonal = row[j];
            // E.g. "Tap" against "tab": T and a match ignoring case, and p against b costs one
            // substitution, so the result is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> closestName(std::string_view typed, std::span<const std::string> candidates) {
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(typed, candidate);
        // Strict less-than keeps the first of equally distant candidates; with no candidates best
        // stays unset.
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<std::string> nearestName(std::string_view typed, std::span<const std::string> candidates) {
    // The distance is computed again for the limit, max(2, a third of the candidate's length): a
    // 6-letter candidate allows 2 edits, a 12-letter one 4.
    const std::optional<std::string> best = closestName(typed, candidates);
    // Beyond about a third of the word changed, it is another word, not a typo.
    if (!best || editDistance(typed, *best) > std::max<size_t>(2, best->size() / 3)) return std::nullopt;
    return best;
}

}  // namespace ZeltoTouch::Tools
