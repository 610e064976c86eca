/*
 * Turns byte counts, seconds and plain counts into short display text, with the decimal point and
 * separators fixed in code. Sizes and durations choose their unit first and round afterwards.
 */
#include "shell/pages/library/media_formats.h"

#include <cmath>

namespace qh {

namespace {

// One decimal, halves away from zero on the value as held (1.25 KB is "1.3 KB").
QString oneDecimal(double v) {
    const double r = std::round(v * 10.0) / 10.0;
    return QString::number(r, 'f', 1);
}

QString whole(double v) { return QString::number(qint64(std::llround(v))); }

} // namespace

QString MediaFormats::fmtBytes(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    // Plain bytes stay whole. 1536 bytes divide once to 1.5 and give "1.5 KB", 20480 bytes give
    // "20 KB".
    const QString number = (u > 0 && v < 10) ? oneDecimal(v) : whole(v);
    return number + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString MediaFormats::fmtDuration(double s) {
    if (s < 1) return whole(s * 1000) + QStringLiteral(" ms");
    qint64 m = qint64(std::floor(s / 60));
    const double r = s - double(m) * 60;
    if (m > 0) {
        qint64 secs = std::llround(r);
        // Rounding can reach a full minute, so it is carried: 119.6 s has m = 1 and r = 59.6,
        // which gives "2:00" and not "1:60".
        if (secs >= 60) {
            ++m;
            secs = 0;
        }
        return QString::number(m) + QLatin1Char(':') + QStringLiteral("%1").arg(secs, 2, 10, QLatin1Char('0'));
    }
    return (r < 10 ? oneDecimal(r) : whole(r)) + QLatin1Char('s');
}

QString MediaFormats::fmtCount(qint64 n) {
    const QString digits = QString::number(n < 0 ? -n : n);
    QString out;
    const int len = int(digits.size());
    for (int i = 0; i < len; ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
        // and i = 4.
        if (i > 0 && (len - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return n < 0 ? QLatin1Char('-') + out : out;
}

} // namespace qh
