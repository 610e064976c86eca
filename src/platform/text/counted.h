#pragma once
// A count with its noun, the one plural rule of the app's words: "1 file", "0 files", "2 files".
#include <QString>
#include <QAnyStringView>

namespace qh::platform::text {

inline QString counted(qint64 n, QAnyStringView one, QAnyStringView many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many).toString();
}

} // namespace qh::platform::text
