// Helpers of the engine tests: catching the engine's errors, temporary folders, small files.
#pragma once

#include "runtime/errors.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace host::engine::testing {

struct CaughtError {
    bool raised = false;
    std::int32_t number = 0;
    std::string description;
};

// The error that the call raises, or raised == false.
template <class Call>
CaughtError errorOf(Call&& call) {
    try {
        call();
    } catch (const runtime::RuntimeError& error) {
        return {true, error.number(), error.description().toStdString()};
    }
    return {};
}

inline std::int32_t numberOf(runtime::ErrorCode code) { return runtime::standardError(code).number; }

// The command that the correlation applet sends.
inline constexpr char appletsCommand[] =
    "CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary /PRINT=TWOTAIL NOSIG "
    "/MISSING=PAIRWISE .";

inline void writeFile(const QString& path, std::string_view bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// "\" in place of every "/", as the applets' paths come.
inline QString withBackslashes(QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); }

}  // namespace host::engine::testing
