#include "platform/regfile/key_tree.h"

#include "runtime/errors.h"

#include <algorithm>
#include <iterator>

namespace regfile {
namespace {

constexpr QChar separator = u'\\';

// The roots a .reg file may name, in their own spelling.
constexpr const char16_t* rootNames[] = {
    u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS", u"HKEY_CURRENT_CONFIG",
};

// The registry compares names by their upper case, one character at a time; QString::toUpper would
// also expand characters such as the sharp s, which the registry keeps as they are.
QString fold(const QString& text) {
    QString folded = text;
    for (QChar& unit : folded)
        if (!unit.isSurrogate()) unit = QChar(static_cast<char16_t>(QChar::toUpper(unit.unicode())));
    return folded;
}

std::optional<QString> canonicalRoot(const QString& name) {
    for (const char16_t* root : rootNames)
        if (fold(name) == QStringView(root)) return QString::fromUtf16(root);
    return std::nullopt;
}

QString parentOf(const QString& path) { return path.left(std::max<qsizetype>(path.lastIndexOf(separator), 0)); }

bool isRootPath(const QString& path) { return !path.contains(separator) && canonicalRoot(path).has_value(); }

template <class Values>
auto findValue(Values& values, const QString& name) {
    const QString folded = fold(name);
    return std::find_if(values.begin(), values.end(), [&](const NamedValue& v) { return fold(v.name) == folded; });
}

}  // namespace

std::optional<QString> keyPathProblem(const QString& path) {
    const QStringList names = path.split(separator);
    if (!canonicalRoot(names.front()))
        return QStringLiteral("unknown root key \"%1\" (use HKEY_CURRENT_USER or another root)").arg(names.front());
    if (names.contains(QString()))
        return QStringLiteral("empty key name in \"%1\" (names are separated by single backslashes)").arg(path);
    return std::nullopt;
}

bool KeyTree::ExportOrder::operator()(const QString& a, const QString& b) const {
    const auto rank = [](QChar unit) { return unit == separator ? 0 : unit.unicode() + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](QChar x, QChar y) { return rank(x) < rank(y); });
}

bool KeyTree::contains(const QString& path) const { return isRootPath(path) || find(path) != nullptr; }

const Key* KeyTree::find(const QString& path) const {
    const auto key = keys_.find(fold(path));
    return key == keys_.end() ? nullptr : &key->second;
}

QStringList KeyTree::subKeys(const QString& path) const {
    const QString prefix = fold(path) + separator;
    QStringList names;
    for (auto key = keys_.lower_bound(prefix); key != keys_.end() && key->first.startsWith(prefix); ++key)
        if (!key->first.sliced(prefix.size()).contains(separator)) names.append(key->second.path.sliced(prefix.size()));
    return names;
}

const platform::RegistryValue* KeyTree::value(const QString& path, const QString& name) const {
    const Key* key = find(path);
    if (key == nullptr) return nullptr;
    const auto named = findValue(key->values, name);
    return named == key->values.end() ? nullptr : &named->value;
}

void KeyTree::create(const QString& path) { createKey(path); }

Key& KeyTree::createKey(const QString& path) {
    const auto existing = keys_.find(fold(path));
    if (existing != keys_.end()) return existing->second;
    if (const auto problem = keyPathProblem(path))
        throw runtime::RuntimeError(runtime::ErrorCode::InvalidArgument, QStringLiteral("create key: ") + *problem);
    // A new key takes its parent's spelling, so a path written in another case joins the same keys.
    const QString spelled =
        isRootPath(path) ? *canonicalRoot(path)
                         : createKey(parentOf(path)).path + separator + path.sliced(path.lastIndexOf(separator) + 1);
    return keys_.emplace(fold(path), Key{spelled, {}}).first->second;
}

void KeyTree::remove(const QString& path) {
    const QString folded = fold(path);
    const QString below = folded + separator;
    auto first = keys_.lower_bound(folded);
    auto last = first;
    while (last != keys_.end() && (last->first == folded || last->first.startsWith(below))) ++last;
    keys_.erase(first, last);
}

void KeyTree::setValue(const QString& path, const QString& name, const platform::RegistryValue& value) {
    auto& values = createKey(path).values;
    const auto existing = findValue(values, name);
    if (existing != values.end())
        existing->value = value;
    else
        values.push_back({name, value});
}

void KeyTree::deleteValue(const QString& path, const QString& name) {
    const auto key = keys_.find(fold(path));
    if (key == keys_.end()) return;
    auto& values = key->second.values;
    const auto existing = findValue(values, name);
    if (existing != values.end()) values.erase(existing);
}

std::vector<const Key*> KeyTree::keysInExportOrder() const {
    std::vector<const Key*> keys;
    keys.reserve(keys_.size());
    std::transform(keys_.begin(), keys_.end(), std::back_inserter(keys),
                   [](const auto& entry) { return &entry.second; });
    return keys;
}

}  // namespace regfile
