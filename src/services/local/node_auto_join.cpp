/*
 * Brings a signed-in person's computer online in the mesh through the local service's link calls.
 * Sign-in, a periodic check, scheduled retries and repair() lead into tryJoin, which asks
 * link.status, has nextStep choose a step from the answer, then reconnects or pairs. _joining lets
 * one try run at a time, and _retryStep keeps the place on the delay ladder between tries. Once
 * the ladder is used up, the periodic check alone goes on trying.
 */
#include "services/local/node_auto_join.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include "base/cloud/app_cloud.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/error_text.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "services/local/local_service.h"
#include "platform/log/log_folder.h"

namespace qh {

using namespace std::chrono_literals;

NodeAutoJoin &NodeAutoJoin::instance() {
    static NodeAutoJoin join;
    return join;
}

NodeAutoJoin::~NodeAutoJoin() {
    _retry.cancel();
    _periodic.cancel();
}

std::chrono::seconds NodeAutoJoin::ladder(int step) {
    static constexpr std::chrono::seconds steps[] = {5s, 20s, 60s, 300s, 900s};
    return steps[std::clamp(step, 0, LadderSteps - 1)];
}

// A missing credential is read as an empty object and so counts as not paired. A `valid` that is
// present and not false settles the matter before the error text is looked at.
bool NodeAutoJoin::needsRepair(const Json &status) {
    const Json *c = json::object(json::member(status, "credential"));
    const Json credential = c ? *c : Json::object();
    if (!json::isTrue(credential, "paired")) return true;
    if (json::isTrue(status, "needsRepair")) return true;
    if (json::isTrue(credential, "needsRepair")) return true;
    if (json::isFalse(credential, "valid")) return true;
    if (json::member(credential, "valid")) return false;
    // Reached only when the credential has no `valid`: the last error's wording then decides, and
    // only for an idle link, so an old error on an online link causes no new pairing.
    static const QRegularExpression broken(
        QStringLiteral("TOKEN_EXPIRED|INVALID_REFRESH_TOKEN|USER_DISABLED|USER_NOT_FOUND|no longer valid|rejected this token|needs re-pairing"),
        QRegularExpression::CaseInsensitiveOption);
    return json::text(json::member(status, "state")) == QLatin1String("idle")
           && broken.match(json::text(json::member(status, "lastError"))).hasMatch();
}

// Repair comes first, so an online link whose credential has valid=false still gives "pair". A
// missing or unfamiliar state falls through to "wait".
QString NodeAutoJoin::nextStep(const Json &status) {
    if (needsRepair(status)) return QStringLiteral("pair");
    const QString state = json::text(json::member(status, "state"));
    if (state == QLatin1String("online")) return QStringLiteral("done");
    if (state == QLatin1String("idle")) return QStringLiteral("reconnect");
    return QStringLiteral("wait");
}

QString NodeAutoJoin::logPath() {
    return platform::log::logPath(QStringLiteral("mesh.log"));
}

void NodeAutoJoin::note(const QString &text) {
    const QString path = logPath();
    if (path.isEmpty()) return;
    platform::log::makeLogFolder();
    QFile file(path);
    if (file.exists() && file.size() > 262'144) file.resize(0);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return;
    file.write((QDateTime::fromMSecsSinceEpoch(platform::now().millis()).toString(Qt::ISODateWithMs) + QStringLiteral("  ")
                + text + u'\n').toUtf8());
}

void NodeAutoJoin::start() {
    if (_started) return;
    _started = true;
    QPointer self(this);
    if (auto *auth = AppCloud::auth()) {
        // A change that brings a user restarts the ladder; a sign-out drops the pending retry. The
        // periodic check stays on, and its tries then end at the currentUser test in tryJoin.
        _auth = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
            if (!self) return;
            self->_retryStep = 0;
            if (!user) {
                self->cancelRetry();
                return;
            }
            platform::fireAndForget(self->tryJoin(), QStringLiteral("[mesh] join"));
        });
    }
    _periodic = platform::Clock::current().periodic(std::chrono::duration_cast<platform::Micros>(Check), [self] {
        // Holds back while a retry is pending, or this 300 s check would cut the ladder's 900 s
        // step short.
        if (self && !self->retryPending()) platform::fireAndForget(self->tryJoin(), QStringLiteral("[mesh] join"));
    });
}

QCoro::Task<bool> NodeAutoJoin::repair() {
    cancelRetry();
    _retryStep = 0;
    QCoro::Task<bool> trying = tryJoin(true);
    const bool joined = co_await std::move(trying);
    co_return joined;
}

void NodeAutoJoin::scheduleRetry() {
    cancelRetry();
    if (_retryStep >= LadderSteps) return;
    // The step moves on with the delay taken: the first call waits 5 s and leaves step 1, the
    // fifth waits 900 s and leaves 5, where the test above ends the ladder until _retryStep is set
    // back to 0.
    const auto delay = ladder(_retryStep++);
    QPointer self(this);
    _retry = platform::Clock::current().singleShot(std::chrono::duration_cast<platform::Micros>(delay), [self] {
        if (self) platform::fireAndForget(self->tryJoin(), QStringLiteral("[mesh] join"));
    });
}

QCoro::Task<bool> NodeAutoJoin::tryJoin(bool force) {
    if (_joining) co_return false;
    _joining = true;
    QPointer self(this);
    // An exit that finds the object alive must go through this, or _joining stays true and blocks
    // later tries. After an await, self is tested before a member is touched.
    const auto done = [self](bool result) {
        if (self) self->_joining = false;
        return result;
    };
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) co_return done(false);
    const QString reconnectTag = force ? QStringLiteral(" (Reconnect)") : QString();
    try {
        QCoro::Task<Json> asking = LocalService::instance().invoke(QStringLiteral("link.status"), Json::object(), 10s);
        const Json status = co_await std::move(asking);
        if (!self) co_return false;
        const QString step = nextStep(status);
        if (step == QLatin1String("done")) {
            _retryStep = 0;
            co_return done(true);
        }
        if (step == QLatin1String("wait")) {
            scheduleRetry();
            co_return done(false);
        }
        bool pair = step == QLatin1String("pair");
        if (!pair) {
            try {
                QCoro::Task<Json> reconnecting = LocalService::instance().invoke(QStringLiteral("link.reconnect"), Json::object(), 20s);
                co_await std::move(reconnecting);
                if (!self) co_return false;
                note(QStringLiteral("reconnecting with the credential it has") + reconnectTag);
                // Looks again after the ladder's delay: the true below says the reconnect call
                // went through, not that the link is online.
                scheduleRetry();
                co_return done(true);
            } catch (const LocalServiceException &e) {
                // Only badRequest turns to pairing; other kinds go to the outer handler and its
                // retry.
                if (e.error != LocalServiceError::badRequest) throw;
                pair = true;
            }
        }
        QCoro::Task<QString> tokening = auth->getIdToken(force || _refresh);
        const QString token = co_await std::move(tokening);
        if (!self) co_return false;
        if (token.isEmpty()) {
            note(QStringLiteral("no sign-in token to pair with; will try again"));
            scheduleRetry();
            co_return done(false);
        }
        const Json *credential = json::object(json::member(status, "credential"));
        const bool repairing = credential && json::isTrue(*credential, "paired");
        if (repairing) {
            // Unforced re-pairing waits 30 minutes after the last one that succeeded: with one at
            // 10:00, a try at 10:12 stops here and one at 10:31 goes on. No retry is scheduled, so
            // the periodic check takes it up again.
            if (!force && _lastRepair && platform::now().micros() - _lastRepair->micros() < std::chrono::microseconds(30min).count())
                co_return done(false);
            note(QStringLiteral("this computer's Quarnhold credential no longer works: pairing again") + reconnectTag);
        }
        const Json params{{"idToken", toStd(token)}};
        // The person's ID token: only to the service this app started itself.
        QCoro::Task<Json> pairing = LocalService::instance().invokeWithIdToken(QStringLiteral("link.autopair"), params, 45s);
        co_await std::move(pairing);
        if (!self) co_return false;
        _retryStep = 0;
        _refresh = false;
        if (repairing) _lastRepair = platform::now();
        note(QStringLiteral("paired: this computer is on Quarnhold"));
        co_return done(true);
    } catch (const LocalServiceException &e) {
        if (!self) co_return false;
        if (e.error == LocalServiceError::unavailable) {
            // On a fresh ladder, failures at steps 0 and 1 stay out of the log, so a service slow
            // to answer is first noted at the third.
            if (_retryStep >= 2) note(QStringLiteral("the local service is still not answering: ") + e.message);
        } else {
            note(QStringLiteral("could not join: ") + e.message);
            // Makes the next try call getIdToken with true, as a forced one does, until a pairing
            // succeeds.
            _refresh = true;
        }
    } catch (...) {
        if (!self) co_return false;
        note(QStringLiteral("unexpected: ") + platform::errorText(std::current_exception()));
    }
    scheduleRetry();
    co_return done(false);
}

} // namespace qh
