#pragma once
// The journal benches' entries: one every seven hours back from a fixed moment, with a title,
// words, an analysis and a mood each.
#include <QDateTime>
#include <memory>
#include "features/home/home_controller.h"

namespace qh::bench {

inline void fillJournal(HomeController &home, int count) {
    static const char *words[] = {"tea", "walk", "rain", "work", "Sam", "garden", "sleep", "music"};
    for (int i = count - 1; i >= 0; --i) {
        const qint64 ms = 1'780'000'000'000 - qint64(i) * 3'600'000 * 7;
        home.insertEntry(std::make_shared<Analysis>(Analysis::fromJson(Json{
            {"id", QStringLiteral("e%1").arg(i).toStdString()},
            {"date", QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
            {"title", QStringLiteral("Day %1 with %2").arg(i).arg(words[i % 8]).toStdString()},
            {"entry", QStringLiteral("Woke early, %1 and %2, then a long stretch of quiet before the afternoon.")
                          .arg(words[i % 8], words[(i + 3) % 8]).toStdString()},
            {"analysis", "You gave yourself room today, and it showed in how the rest of it went."},
            {"chakras", {{{"name", "Heart Chakra"}, {"score", 0.4}}, {{"name", "Root Chakra"}, {"score", -0.2}}}},
            {"emotions", {"calm"}},
            {"keywords", {words[(i + 5) % 8]}}})));
    }
}

} // namespace qh::bench
