#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {
namespace platform::cloud {
class Analytics;
class AppEvents;
} // namespace platform::cloud

// Reports the install's marketing events to the cloud project's analytics and to the
// app-events service. Every event is skipped until initialize() has succeeded; on the
// desktop the app-events service has no native end, so it never does.
// One per process (a permanent registry entry).
class AttributionService {
public:
    static AttributionService &instance();

    // Does nothing when already initialised; a failure is logged and leaves it uninitialised.
    QCoro::Task<> initialize();
    static bool isInitialized();

    QCoro::Task<> setUserId(QString uid);
    QCoro::Task<> logSignUp(QString method);
    QCoro::Task<> logAppOpen();

private:
    platform::cloud::AppEvents *_fbEvents = nullptr;
    platform::cloud::Analytics *_firebaseAnalytics = nullptr;
    bool _initialized = false;
};

} // namespace qh
