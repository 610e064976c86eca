#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh::platform::os {

// The person's own login password, the screen lock a Linux desktop has: checked through PAM
// (the "login" service, else "other"), as the screen locker checks it. PAM is opened when the
// first check needs it.
class LoginPassword {
public:
    enum class Account { hasPassword, noPassword, unknown };

    // Whether this computer's account of the person has a password to check, from
    // `passwd -S` (asked once): a locked account or one without a password has none.
    static Account account();
    // One `passwd -S` line ("ann P 2026-01-01 0 99999 7 -1").
    static Account _statusOf(const QString &line);
    // PAM loads and the account may have a password.
    static bool available();
    // True only when PAM accepts the password for this user; a wrong one takes PAM's own
    // delay. Runs on a worker thread. The password is wiped from the copies it made.
    static QCoro::Task<bool> check(QString password);
};

} // namespace qh::platform::os
