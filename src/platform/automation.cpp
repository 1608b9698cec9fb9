/*
 * Turns a ProgID into a server object: the name is checked and built into a registry key, two
 * string values are read from that key, and the connector receives the result. A check that fails
 * on the way raises CannotCreateObject with a text saying what was wrong, so the connector sees
 * only registrations whose bus name and object path are both non-empty. No result is kept here
 * between calls.
 */
#include "platform/automation.h"

#include "runtime/conversions.h"
#include "runtime/errors.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::u16string_view classesKey = u"HKEY_CURRENT_USER\\Software\\Classes\\";
constexpr std::u16string_view serverKey = u"\\DBusServer";
constexpr std::u16string_view busNameValue = u"BusName";
constexpr std::u16string_view objectPathValue = u"ObjectPath";
// The original platform's limit; a longer name is no ProgID there either.
constexpr std::size_t longestProgId = 39;
constexpr std::u16string_view registerHint =
    u"Register the server that provides it; for the Kestrum host run: kestrum-host --register";

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A ProgID names a key of its own below Classes: letters, digits and periods, starting with a
// letter, so it can neither reach into another key nor take the place of a file type (".txt").
bool isPlainProgId(const Text& progId) {
    // The test for empty must stay ahead of front(), which is undefined on an empty string.
    // "Host1.App" passes; "1Host" fails on its first character, and "Host\App" on the backslash,
    // which would add a key level.
    return !progId.empty() && progId.size() <= longestProgId && isAsciiLetter(progId.front()) &&
           std::all_of(progId.begin(), progId.end(),
                       [](char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.'; });
}

[[noreturn]] void cannotCreate(const Text& detail) {
    runtime::raise(runtime::ErrorCode::CannotCreateObject, runtime::TextView(detail));
}

Text quoted(const Text& text) { return u'"' + text + u'"'; }

Text registeredText(const RegistryStore& store, const Text& key, std::u16string_view name, const Text& progId) {
    const auto value = store.value(key, Text(name));
    // A missing value and one of another type than REG_SZ both become empty text, so they end in
    // the same error as a stored empty string.
    const Text text = value && value->type == REG_SZ ? registryStringText(value->data) : Text();
    if (text.empty())
        cannotCreate(u"the class registration of " + quoted(progId) + u" lacks the string value " + quoted(Text(name)) +
                     u" in " + key + u". " + Text(registerHint));
    return text;
}

}  // namespace

Text classRegistrationKey(const Text& progId) {
    if (!isPlainProgId(progId))
        cannotCreate(quoted(progId) + u" is not a ProgID: a ProgID is up to " + runtime::toDecimalText(longestProgId) +
                     u" letters, digits and periods, starting with a letter");
    return Text(classesKey) + progId + Text(serverKey);
}

ServerRegistration RegisteredAutomation::lookUp(const Text& progId) const {
    const Text key = classRegistrationKey(progId);
    // Tested before the values are read, so that an unregistered ProgID is reported as such and
    // not as a registration lacking BusName.
    if (!store_.keyExists(key))
        cannotCreate(quoted(progId) + u" is not registered (there is no key " + key + u"). " + Text(registerHint));
    // Braced initialisers are evaluated from left to right: when both values are missing, the
    // error names BusName.
    return {progId, registeredText(store_, key, busNameValue, progId),
            registeredText(store_, key, objectPathValue, progId)};
}

runtime::ObjectRef<runtime::Object> RegisteredAutomation::CreateObject(const Text& progId) {
    return connector_.connect(lookUp(progId));
}

}  // namespace platform
