/*
 * Reads single cells and looks up names in data already filled; callers keep row within the
 * column, as no bound is checked here.
 */
#include "host/engine/data/data_set.h"

#include "host/engine/text/text_checks.h"

#include <charconv>
#include <cmath>

namespace host::engine {

bool Variable::isMissing(std::size_t row) const {
    return kind == VariableKind::Numeric ? std::isnan(numbers[row]) : texts[row].empty();
}

std::string Variable::text(std::size_t row) const {
    if (kind == VariableKind::Text) return texts[row];
    if (std::isnan(numbers[row])) return {};
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, numbers[row]);
    return std::string(buffer, result.ptr);
}

int DataSet::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < variables.size(); ++i)
        if (equalIgnoringCase(variables[i].name, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace host::engine
