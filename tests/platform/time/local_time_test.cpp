#include <gtest/gtest.h>

#include "platform/time/local_time.h"
#include "scoped_time_zone.h"

using namespace qh;
using platform::Timestamp;

// Within a pass every instant reads the same local date and time as a plain conversion, also
// next to offset changes of whole, half and quarter hours.
TEST(LocalTime, APassReadsWhatAPlainConversionReadsAcrossOffsetChanges) {
    struct Zone {
        const char *name;
        QDateTime around; // UTC
    };
    const Zone zones[] = {
        {"Europe/Berlin", QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC)},
        {"Europe/Berlin", QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC)},
        {"Australia/Lord_Howe", QDateTime(QDate(2026, 4, 4), QTime(15, 0), Qt::UTC)},
        {"Australia/Lord_Howe", QDateTime(QDate(2026, 10, 3), QTime(15, 30), Qt::UTC)},
        {"America/St_Johns", QDateTime(QDate(2026, 3, 8), QTime(5, 30), Qt::UTC)},
        {"Asia/Kathmandu", QDateTime(QDate(2026, 3, 8), QTime(18, 15), Qt::UTC)},
    };
    for (const Zone &zone : zones) {
        const test::ScopedTimeZone tz(zone.name);
        const qint64 centre = zone.around.toMSecsSinceEpoch();
        const platform::LocalTimePass pass;
        // Steps that land on, just before and just after quarter hours.
        for (qint64 ms = centre - 6 * 3'600'000; ms <= centre + 6 * 3'600'000; ms += 433'001) {
            for (qint64 at : {ms, centre + (ms - centre) / 900'000 * 900'000, centre + (ms - centre) / 900'000 * 900'000 - 1}) {
                const QDateTime plain = QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime);
                const QDateTime kept = platform::localTime(Timestamp::fromMillis(at));
                ASSERT_EQ(kept.date(), plain.date()) << zone.name << " " << at;
                ASSERT_EQ(kept.time(), plain.time()) << zone.name << " " << at;
            }
        }
    }
}
