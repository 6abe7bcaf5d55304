/*
 * Helpers that turn what a command left behind into values a test can compare: a file's whole
 * text, that text split into lines, and a folder's entry names in sorted order.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ZeltoTouch::Testing {

inline std::string readText(const std::string& path) {
    std::ostringstream text;
    // Binary mode keeps every byte, line endings included, exactly as written.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    // getline drops each '\n'. A final newline therefore adds no empty last line, while a blank
    // line in the middle stays as an empty string.
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// The names in a folder, sorted: what a command left behind.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Only the final name of each entry is kept. Sorting gives a fixed order, because
    // directory_iterator promises none.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ZeltoTouch::Testing
