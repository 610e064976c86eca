/*
 * Feeds MemoryPressureWatch made-up pressure and meminfo files and moves a manual clock by ten
 * seconds at a time, so each step is one reading of whatever the files hold then. The parsing of
 * both formats is checked first, on plain strings.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/os/memory_pressure.h"
#include "platform/time/clock.h"

using namespace qh::platform;
using namespace std::chrono_literals;

namespace {

void writeText(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Only the "some" average varies; "full" stays at zero, so a signal can come only from the first
// line.
QByteArray psiText(double some10) {
    return "some avg10=" + QByteArray::number(some10, 'f', 2) + " avg60=0.00 avg300=0.00 total=1\n"
           "full avg10=0.00 avg60=0.00 avg300=0.00 total=1\n";
}

} // namespace

TEST(MemoryPressureWatch, ReadsStallsAndAvailableMemory) {
    EXPECT_EQ(MemoryPressureWatch::stallShare(QString::fromLatin1(psiText(12.5))), 12.5);
    EXPECT_EQ(MemoryPressureWatch::stallShare("full avg10=40.00 avg60=0 avg300=0 total=1\n"), std::nullopt)
        << "only stalls of some tasks count";
    EXPECT_EQ(MemoryPressureWatch::stallShare(""), std::nullopt);
    // 40 of 1000 kB is 4 percent; counting MemFree instead would give 1.
    EXPECT_EQ(MemoryPressureWatch::availableShare("MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:     40 kB\n"), 4.0);
    EXPECT_EQ(MemoryPressureWatch::availableShare("MemTotal: 1000 kB\n"), std::nullopt);
}

// One signal per episode, every ten seconds of reading; meminfo when PSI is missing.
TEST(MemoryPressureWatch, SignalsOncePerEpisode) {
    // Stands before the watch, so the manual clock is already in place when the watch is built.
    ScopedManualClock clock;
    QTemporaryDir dir;
    const QString pressure = dir.filePath("pressure");
    const QString meminfo = dir.filePath("meminfo");
    MemoryPressureWatch watch({.pressure = pressure, .meminfo = meminfo});
    int told = 0;
    QObject::connect(&watch, &MemoryPressureWatch::pressure, [&] { ++told; });

    writeText(pressure, psiText(2));
    clock->advance(10s);
    EXPECT_EQ(told, 0);
    writeText(pressure, psiText(15));
    clock->advance(10s);
    EXPECT_EQ(told, 1);
    writeText(pressure, psiText(7));  // still above half the limit: the same episode
    clock->advance(10s);
    writeText(pressure, psiText(11));
    clock->advance(10s);
    EXPECT_EQ(told, 1);
    // A reading of 1 ends the episode, which lets the 30 after it signal again.
    writeText(pressure, psiText(1));
    clock->advance(10s);
    writeText(pressure, psiText(30));
    clock->advance(10s);
    EXPECT_EQ(told, 2);

    // The episode begun at 30 is still open here, so meminfo must first end it before 30 of 1000
    // kB, 3 percent, can count as a new one.
    QFile::remove(pressure);
    writeText(meminfo, "MemTotal: 1000 kB\nMemAvailable: 200 kB\n");
    clock->advance(10s);  // 20 % available: the episode ends
    writeText(meminfo, "MemTotal: 1000 kB\nMemAvailable: 30 kB\n");
    clock->advance(10s);
    EXPECT_EQ(told, 3);
}
