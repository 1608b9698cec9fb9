// The records of the test backends: one line of UTF-8 text per event or call, in order. Tests
// compare whole lists of lines. A look into a record that turns out empty fails the test at the
// caller's line with a message, and the test goes on with an empty line.
#pragma once

#include "support/text_printing.h"

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class Lines : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;

    static constexpr std::size_t all = static_cast<std::size_t>(-1);

    bool contains(std::string_view line) const;
    std::size_t count(std::string_view line) const;
    bool endsWith(std::string_view line) const;
    // The lines that contain `part`, in order.
    Lines filter(std::string_view part) const;
    // At most `length` lines from index `from` on; fewer, or none, when the record is shorter.
    Lines mid(std::size_t from, std::size_t length = all) const;
    // The lines after the last one equal to `line`; when there is none, a failure and no lines.
    Lines after(std::string_view line, std::source_location caller = std::source_location::current()) const;
    // The last line; when the record is empty, a failure and the empty line.
    const std::string& last(std::source_location caller = std::source_location::current()) const;

    Lines& operator<<(std::string line);
    friend Lines operator+(Lines first, const Lines& second);
};

// Every line on a row of its own, with its index, so that a long record is shown whole.
void PrintTo(const Lines& lines, std::ostream* out);

// A failure at the caller's place: for the support's accessors of records that may be empty.
void failAt(const std::source_location& caller, const std::string& message);

// The last entry of a record that may be empty; when it is, a failure naming the record and a
// default value.
template <class T>
const T& lastOf(const std::vector<T>& record, const char* what, const std::source_location& caller) {
    static const T none{};
    if (record.empty()) {
        failAt(caller, std::string("expected ") + what + ", but there is none yet");
        return none;
    }
    return record.back();
}

}  // namespace support
