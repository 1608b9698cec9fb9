/*
 * Answers questions about a record of text lines and prints it for failure messages. Searches
 * compare whole lines, except filter, which looks for a part. Slices come back as new records, and
 * a lookup that finds nothing reports through failAt and still returns a value, so the calling
 * code runs on.
 */
#include "support/lines.h"

#include <algorithm>

namespace support {

bool Lines::contains(std::string_view line) const { return std::find(begin(), end(), line) != end(); }

std::size_t Lines::count(std::string_view line) const {
    return static_cast<std::size_t>(std::count(begin(), end(), line));
}

bool Lines::endsWith(std::string_view line) const { return !empty() && back() == line; }

Lines Lines::filter(std::string_view part) const {
    Lines found;
    for (const std::string& line : *this)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

Lines Lines::mid(std::size_t from, std::size_t length) const {
    if (from >= size()) return {};
    // Comparing with what is left avoids from + length, which would overflow for `all`. With 5
    // lines and from 2, `all` gives end 5 and length 2 gives end 4.
    const std::size_t end = length >= size() - from ? size() : from + length;
    return Lines(begin() + static_cast<std::ptrdiff_t>(from), begin() + static_cast<std::ptrdiff_t>(end));
}

Lines Lines::after(std::string_view line, std::source_location caller) const {
    const auto found = std::find(rbegin(), rend(), line);
    if (found == rend()) {
        failAt(caller, "expected the line \"" + std::string(line) + "\" in the record, but it is not there");
        return {};
    }
    // base() points one past the line found from the back: in a, b, a, c, only c comes after a.
    return Lines(found.base(), end());
}

const std::string& Lines::last(std::source_location caller) const { return lastOf(*this, "a line", caller); }

Lines& Lines::operator<<(std::string line) {
    push_back(std::move(line));
    return *this;
}

Lines operator+(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void PrintTo(const Lines& lines, std::ostream* out) {
    *out << lines.size() << " lines {";
    for (std::size_t i = 0; i < lines.size(); ++i) *out << "\n      " << i << ": \"" << lines[i] << '"';
    *out << (lines.empty() ? "}" : "\n    }");
}

void failAt(const std::source_location& caller, const std::string& message) {
    ADD_FAILURE_AT(caller.file_name(), static_cast<int>(caller.line())) << message;
}

}  // namespace support
