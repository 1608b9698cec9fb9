#include "runtime/conversions.h"

#include "runtime/errors.h"

#include <cmath>
#include <limits>

namespace runtime {

std::int32_t toLong(double value) {
    if (std::isnan(value)) raise(ErrorCode::Overflow);
    // nearbyint under the default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        raise(ErrorCode::Overflow);
    return static_cast<std::int32_t>(rounded);
}

std::int16_t toInteger(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        raise(ErrorCode::Overflow);
    return static_cast<std::int16_t>(value);
}

bool toBoolean(const QString& text) {
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    const QString number = text.trimmed();
    if (number.isEmpty()) raise(ErrorCode::TypeMismatch);
    // Only the invariant form: a full stop as the decimal separator, an optional sign and exponent.
    // The reader also takes "inf" and "nan", which the platform does not count as numbers.
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value)) raise(ErrorCode::TypeMismatch);
    return value != 0.0;
}

QString toDecimalText(std::int32_t value) { return QString::number(value); }

}  // namespace runtime
