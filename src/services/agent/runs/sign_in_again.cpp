#include "services/agent/runs/sign_in_again.h"
#include <QDebug>
#include <exception>
#include "platform/registry/registry.h"

namespace qh {

namespace {

// The registered steps; none registered reads as all missing.
SignInAgain::Steps signInAgainSteps() {
    const auto steps = platform::Registry::instance().tryFind<SignInAgain::Steps>();
    return steps ? *steps : SignInAgain::Steps{};
}

// Runs one step; false when it is missing or fails.
QCoro::Task<bool> signInAgainStep(std::function<QCoro::Task<>()> step, const char *what) {
    if (!step) {
        qDebug().noquote() << "[SignInAgain] no step bound: " + QString::fromLatin1(what);
        co_return false;
    }
    try {
        co_await step();
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SignInAgain] " + QString::fromLatin1(what) + " failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << "[SignInAgain] " + QString::fromLatin1(what) + " failed";
    }
    co_return false;
}

} // namespace

bool SignInAgain::bound() {
    const Steps s = signInAgainSteps();
    return s.revokeSession && s.resetUserState && s.signOutCloud && s.showWelcome;
}

RequestModel SignInAgain::model() {
    RequestModel model;
    model.id = QString::fromLatin1(Key);
    model.kind = RequestKind::problem;
    model.state = RequestState::waiting;
    model.title = QStringLiteral("Quarnhold did not accept this computer's sign-in. Sign in again to keep making the "
                                 "video. Nothing was lost.");
    model.buttons = {RequestButton{QStringLiteral("sign_in"), QStringLiteral("Sign in"), RequestButtonRole::primary}};
    model.source = RequestSource::other;
    return model;
}

QCoro::Task<bool> SignInAgain::run() {
    // Held for the whole run: the registry may change meanwhile.
    if (const auto runner = platform::Registry::instance().tryFind<Runner>()) co_return co_await runner->run();
    co_return co_await _run();
}

QCoro::Task<bool> SignInAgain::_run() {
    const Steps steps = signInAgainSteps();
    // A session that cannot be revoked is dropped anyway by the sign-out below.
    co_await signInAgainStep(steps.revokeSession, "revoking the desktop session");
    if (!co_await signInAgainStep(steps.resetUserState, "resetting the person's state")) co_return false;
    if (!co_await signInAgainStep(steps.signOutCloud, "signing out")) co_return false;
    // The third-party sign-in keeps no session of its own on this platform: nothing to sign out of.
    co_await signInAgainStep(steps.showWelcome, "showing the welcome screen");
    co_return true;
}

} // namespace qh
