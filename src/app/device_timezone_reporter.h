#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <qcorotask.h>

namespace qh {

// Tells the product server the computer's time zone, at most once per run, as soon as a
// person is signed in (at start or within 600 s of it).
class DeviceTimezoneReporter {
public:
    DeviceTimezoneReporter() = delete;

    static constexpr std::chrono::seconds SignInWait{600};
    static constexpr std::chrono::seconds ReportTimeout{20};

    // Started, not awaited; later calls in the same run do nothing. Never fails.
    static void start();
    // The same, awaitable (tests).
    static QCoro::Task<> run();

    static bool isStarted();
    // The IANA name of the computer's zone unless a test gives its own.
    static void setZoneSourceForTesting(std::function<QString()> source);
};

} // namespace qh
