#include "features/cloud_screen/remote_session_banner_state.h"

#include <QPointer>
#include <algorithm>
#include "platform/registry/navigator.h"
#include "services/screen_share/screen_share_service.h"

namespace qh {

RemoteSessionBannerState::RemoteSessionBannerState(QObject *parent)
    : RemoteSessionBannerState(ScreenShareService::instance(), parent) {}

RemoteSessionBannerState::RemoteSessionBannerState(ScreenShareService &service, QObject *parent)
    : QObject(parent), _service(service) {
    connect(&_service, &ScreenShareService::sessionChanged, this, [this] {
        // Someone taking over this computer is said, not only drawn.
        if (shown() && !_wasShown) {
            const QString from = sourceName();
            platform::Navigator::instance().announcer().say(from.isEmpty() ? headline() : headline() + QStringLiteral(" from ") + from);
        }
        _wasShown = shown();
        follow();
        emit sessionChanged();
        emit ticked();
    });
    connect(&_service, &ScreenShareService::needsAccessibilityChanged, this, &RemoteSessionBannerState::blockedChanged);
    _wasShown = shown();
    follow();
}

RemoteSessionBannerState::~RemoteSessionBannerState() { _timer.cancel(); }

void RemoteSessionBannerState::follow() {
    _timer.cancel();
    if (!_service.sharing()) return;
    QPointer self(this);
    _timer = platform::Clock::current().periodic(std::chrono::seconds(1), [self] {
        if (self) emit self->ticked();
    });
}

bool RemoteSessionBannerState::shown() const { return _service.sharing(); }
bool RemoteSessionBannerState::controlBlocked() const { return _service.needsAccessibility(); }

QString RemoteSessionBannerState::blockedNote() const {
    if (!controlBlocked()) return {};
    return QStringLiteral("Clicks and typing from your other device are dropped: this display takes no injected input (XTEST).");
}

QString RemoteSessionBannerState::elapsedText(qint64 micros) {
    const qint64 seconds = std::max<qint64>(0, micros / 1'000'000);
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + u':' + mmss : mmss;
}

QString RemoteSessionBannerState::sourceName() const { return _service.sourceName(); }

QString RemoteSessionBannerState::elapsed() const {
    const auto &session = _service.session();
    return session ? elapsedText(platform::now().micros() - session->startedAt.micros()) : QString();
}

QString RemoteSessionBannerState::detail() const {
    if (!_service.session()) return {};
    return QStringLiteral("  ·  ") + sourceName() + QStringLiteral("  ·  ") + elapsed();
}

void RemoteSessionBannerState::stopSharing() {
    if (const auto &session = _service.session()) _service.close(session->sessionId, QStringLiteral("owner"));
}

} // namespace qh
