// Cutting a path into its segments.
#pragma once
#include <string_view>
#include <vector>

// The segments of path between any of `separators`, empty ones included ("a//b/" gives "a", "",
// "b", ""); the views point into path.
inline std::vector<std::string_view> SplitPath(std::string_view path, std::string_view separators = "/")
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}
