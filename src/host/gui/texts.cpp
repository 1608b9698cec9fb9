#include "host/gui/texts.h"

#include <QStringDecoder>

namespace host::gui {

QString qtText(std::string_view utf8) {
    // QString::fromUtf8 drops a leading U+FEFF as a byte order mark; the decoder keeps it when asked.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (utf8.starts_with(byteOrderMark)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace host::gui
