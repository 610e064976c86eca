/*
 * Works out an equal-column grid from one available width: the width gives the column count, the
 * count gives the tile width, and tileRect() places an index from both. Nothing is stored between
 * calls, so the same width gives the same grid. The file also turns a duration into clock text.
 */
#include "kit/widgets/zq_media_grid_delegate.h"

#include <algorithm>
#include <cmath>

namespace qh {

int ZqMediaGridDelegate::columnsFor(double width) const {
    // Without a usable width or tile pitch there is still one column, so tileWidthFor() and
    // tileRect() never divide by zero columns.
    if (width <= 0 || maxTileWidth + crossAxisSpacing <= 0) return 1;
    // Rounds up so that tiles shrink to fill the row: width 1000, maximum 200 and spacing 10 give
    // 1000 / 210 = 4.76, so 5 columns of (1000 - 40) / 5 = 192.
    return std::max(1, int(std::ceil(width / (maxTileWidth + crossAxisSpacing))));
}

double ZqMediaGridDelegate::tileWidthFor(double width) const {
    const int columns = columnsFor(width);
    return std::max(0.0, width - crossAxisSpacing * (columns - 1)) / columns;
}

QRectF ZqMediaGridDelegate::tileRect(int index, double width) const {
    const int columns = columnsFor(width);
    const double w = tileWidthFor(width);
    const double h = w / aspectRatio;
    // Row-major order: with 5 columns, index 7 lands in row 1, column 2.
    const int row = index / columns, column = index % columns;
    return QRectF(column * (w + crossAxisSpacing), row * (h + mainAxisSpacing), w, h);
}

QString zqFormatDuration(std::chrono::microseconds duration) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const long long hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60;
    if (s < 0) {
        const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
        if (hours >= 1) return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(ss);
        return QStringLiteral("%1:%2").arg(minutes).arg(ss);
    }
    // Written digit by digit: long track lists format one per row.
    const auto twoDigits = [](QString &out, long long n) {
        // Holds for 0 to 99 only; minutes and seconds here are remainders below 60.
        out += QChar(u'0' + int(n / 10));
        out += QChar(u'0' + int(n % 10));
    };
    QString out = QString::number(hours >= 1 ? hours : minutes);
    // Six more characters are the longest tail, ":MM:SS".
    out.reserve(out.size() + 6);
    if (hours >= 1) {
        out += u':';
        twoDigits(out, minutes);
    }
    out += u':';
    twoDigits(out, seconds);
    return out;
}

} // namespace qh
