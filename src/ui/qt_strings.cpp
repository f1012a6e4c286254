/*
 * Converts between CString and QString by copying UTF-16 code units one for one, with no
 * re-encoding.
 */
#include "ui/qt_strings.h"

QString ToQString(const CString& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

CString FromQString(const QString& s) {
    return CString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}
