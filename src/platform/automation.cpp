#include "platform/automation.h"

#include "runtime/errors.h"

#include <algorithm>

namespace platform {
namespace {

constexpr QLatin1StringView classesKey("HKEY_CURRENT_USER\\Software\\Classes\\");
constexpr QLatin1StringView serverKey("\\DBusServer");
constexpr QLatin1StringView busNameValue("BusName");
constexpr QLatin1StringView objectPathValue("ObjectPath");
// The original platform's limit; a longer name is no ProgID there either.
constexpr qsizetype longestProgId = 39;
constexpr QLatin1StringView registerHint(
    "Register the server that provides it; for the Kestrum host run: kestrum-host --register");

bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A ProgID names a key of its own below Classes: letters, digits and periods, starting with a
// letter, so it can neither reach into another key nor take the place of a file type (".txt").
bool isPlainProgId(const QString& progId) {
    return !progId.isEmpty() && progId.size() <= longestProgId && isAsciiLetter(progId.front()) &&
           std::all_of(progId.begin(), progId.end(),
                       [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.'; });
}

[[noreturn]] void cannotCreate(const QString& detail) {
    runtime::raise(runtime::ErrorCode::CannotCreateObject, detail);
}

QString registeredText(const RegistryStore& store, const QString& key, QLatin1StringView name, const QString& progId) {
    const auto value = store.value(key, name);
    const QString text = value && value->type == REG_SZ ? registryStringText(value->data) : QString();
    if (text.isEmpty())
        cannotCreate(QStringLiteral("the class registration of \"%1\" lacks the string value \"%2\" in %3. %4")
                         .arg(progId, name, key, registerHint));
    return text;
}

}  // namespace

QString classRegistrationKey(const QString& progId) {
    if (!isPlainProgId(progId))
        cannotCreate(QStringLiteral("\"%1\" is not a ProgID: a ProgID is up to %2 letters, digits and periods, "
                                    "starting with a letter")
                         .arg(progId)
                         .arg(longestProgId));
    return classesKey + progId + serverKey;
}

ServerRegistration RegisteredAutomation::lookUp(const QString& progId) const {
    const QString key = classRegistrationKey(progId);
    if (!store_.keyExists(key))
        cannotCreate(
            QStringLiteral("\"%1\" is not registered (there is no key %2). %3").arg(progId, key, registerHint));
    return {progId, registeredText(store_, key, busNameValue, progId),
            registeredText(store_, key, objectPathValue, progId)};
}

runtime::ObjectRef<runtime::Object> RegisteredAutomation::CreateObject(const QString& progId) {
    return connector_.connect(lookUp(progId));
}

}  // namespace platform
