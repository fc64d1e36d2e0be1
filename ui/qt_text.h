// Small conversions between the machine's texts and Qt's, shared by the windows.
#pragma once

#include <QString>

#include <string_view>

namespace vokrel {

inline QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Upper-case hexadecimal, `digits` wide with leading zeros: Hex(0x3a, 4) is "003A".
inline QString Hex(unsigned value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace vokrel
