#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// Whether the person's desktop app is online on the server, and what it offers.
struct DesktopStatus {
    bool online = false;
    QString device;
    QStringList services;

    static DesktopStatus offline() { return {}; }
    static DesktopStatus fromJson(const Json &body);
    QString label() const { return device.isEmpty() ? QStringLiteral("your computer") : device; }
    bool can(const QString &service) const { return online && services.contains(service); }
};

// Asks the server for the desktop status and keeps the answer (offline ones too) for 60 s;
// callers that arrive while a request runs share it. Never fails.
class DesktopLink {
public:
    static constexpr platform::Micros Fresh = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds Limit{8000};

    static DesktopLink &instance();

    QCoro::Task<DesktopStatus> status();
    // The last answer for the person signed in now; none for anyone else.
    std::optional<DesktopStatus> last() const;

private:
    QCoro::Task<DesktopStatus> fetch();

    std::optional<DesktopStatus> _last;
    QString _lastUid;
    platform::Timestamp _storedAt;
    platform::SharedTask<DesktopStatus> _flight;
};

} // namespace qh
