#include "pellany/display_name.h"

#include "runtime/conversions.h"

#include <cstdint>

namespace pellany {
namespace {

constexpr std::int32_t displayLimit = 39;
constexpr std::int32_t keptAtStart = 3;
constexpr char16_t markerDots[] = u"..";
// The kept start and the marker together: a tail after the separator at `found` fits when
// length - found + shortenedHeadLength stays within the limit.
constexpr std::int32_t shortenedHeadLength = 6;

// Position (from 1) of the first separator at or after `start`; 0 for none, also when `start`
// lies beyond the end.
std::int32_t findFrom(std::int16_t start, runtime::TextView text, char16_t separator) {
    if (start > static_cast<std::int64_t>(text.size())) return 0;
    const std::size_t at = text.find(separator, static_cast<std::size_t>(start - 1));
    return at == runtime::TextView::npos ? 0 : static_cast<std::int32_t>(at) + 1;
}

}  // namespace

void TruncateFilename(runtime::Text& strFileSelected, char16_t separator) {
    const auto length = static_cast<std::int32_t>(strFileSelected.size());
    if (length <= displayLimit) return;

    std::int16_t searchStart = 1;
    std::int16_t found = 1;
    while (found != 0) {
        found = runtime::toInteger(findFrom(searchStart, strFileSelected, separator));
        if (length - found + shortenedHeadLength <= displayLimit) {
            searchStart = runtime::toInteger(found + 1);
            break;
        }
        if (found != 0) searchStart = runtime::toInteger(found + 1);
    }

    const runtime::Text marker = runtime::Text(markerDots) + separator;
    strFileSelected = strFileSelected.substr(0, keptAtStart) + marker + strFileSelected.substr(searchStart - 1);
}

}  // namespace pellany
