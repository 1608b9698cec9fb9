// The atomic writer's part that is alike on both systems: the names of a save's temporary files and
// when one is stale, the wait for the lock, and the entry points over each system's save.
#include "fileio/atomic_file.h"

#include "fileio/atomic_file_halves.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>

namespace fileio {
namespace {

// Shared by temporaryName and writerOfTemporary, so that names written by one are recognised by
// the other.
constexpr std::string_view mark = ".save-";

bool isLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The longest start of name within room bytes that does not end inside a UTF-8 character.
std::string_view cutToFit(std::string_view name, std::size_t room) {
    if (name.size() <= room) return name;
    // name[end] is the first byte dropped; while it is a continuation byte (10xxxxxx) the cut
    // would split a character. "aé" (61 C3 A9) with room 2 steps back from A9 to C3 and gives "a".
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

std::string temporaryName(std::string_view name, unsigned long process, std::string_view unique) {
    const std::string rest = std::string(mark) + std::to_string(process) + "-" + std::string(unique);
    // With process 1234 and six unique characters rest takes 17 bytes, which leaves 237 for the
    // name.
    return "." + std::string(cutToFit(name, longestFileName - 1 - rest.size())) + rest;
}

std::optional<unsigned long> writerOfTemporary(std::string_view name) {
    // The last mark counts, since the target's own name may contain one too.
    const std::size_t at = name.rfind(mark);
    if (name.empty() || name.front() != '.' || at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = name.substr(at + mark.size());
    unsigned long process = 0;
    std::size_t digits = 0;
    // Ten digits hold any 32-bit process number; an eleventh stays in rest and fails the test for
    // '-'.
    for (; digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9'; ++digits)
        process = process * 10 + static_cast<unsigned long>(rest[digits] - '0');
    rest.remove_prefix(digits);
    if (digits == 0 || process == 0 || rest.size() != 1 + temporaryUniqueLength || rest.front() != '-')
        return std::nullopt;
    for (const char c : rest.substr(1))
        if (!isLetterOrDigit(c)) return std::nullopt;
    return process;
}

// Both limits are exclusive: after 60 s a gone writer's file stays, after 61 s it is stale. A
// negative age, from a time in the future, is never stale.
bool temporaryIsStale(std::chrono::seconds age, bool writerRuns) {
    return age > staleAge || (age > staleAgeOfAGoneWriter && !writerRuns);
}

namespace detail {

void waitForLock(const std::function<bool()>& tryLock, std::chrono::milliseconds wait, const std::string& lockName) {
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    // The lock is tried before the clock is read, so even a wait of zero gets one attempt.
    while (!tryLock()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            throw SaveError(SaveError::Kind::LockBusy, "locking it",
                            "another program has held " + lockName + " for more than " + std::to_string(wait.count()) +
                                " ms; try again once it has ended, or end the program that holds it");
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms, so the last one may overrun the deadline by
        // up to about 50 ms.
        pause = std::min(2 * pause, std::chrono::milliseconds(50));
    }
}

}  // namespace detail

Saved replaceFile(std::string_view path, const Contents& contents, const SaveRules& rules) {
    // Declared outside the lambda because save goes on reading through the returned view after the
    // lambda ends.
    std::string bytes;
    return detail::save(path, rules, [&](const std::string& target) {
        bytes = contents(target);
        return std::string_view(bytes);
    });
}

Saved writeFileAtomically(std::string_view path, std::string_view bytes, const SaveRules& rules) {
    return detail::save(path, rules, [bytes](const std::string&) { return bytes; });
}

}  // namespace fileio
