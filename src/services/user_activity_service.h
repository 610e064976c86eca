#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Records app lifecycle actions in the signed-in person's usage document of the day. Never
// fails: nothing happens when nobody is signed in, and failures are logged.
// Still to come: the other activity reports (first sign-in, agent chat use, features, dictation).
class UserActivityService {
public:
    UserActivityService() = delete;

    static void trackAppOpened();
    static void trackAppResumed();
    static void trackAppBackgrounded();
    static void trackAppClosed();

    // Appends {"action", "timestamp"} to "activities" of users/{uid}/usage/{day key}.
    static QCoro::Task<> track(QString action);
    // The local calendar date as "yyyy-MM-dd".
    static QString dayKey();
};

} // namespace qh
