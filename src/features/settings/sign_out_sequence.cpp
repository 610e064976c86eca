/*
 * Turns a set of optional callbacks into an ordered sign-out and runs it one awaited step at a
 * time. Unsent writes are dealt with first, because their outcome picks which database step goes
 * into the plan. The plan is then fixed, and each step's ignored flag decides whether a failure is
 * logged and passed over or ends the run through the fallback.
 */
#include "features/settings/sign_out_sequence.h"

#include <QDebug>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

const SignOutSequence::Steps *SignOutSequence::registered() {
    platform::Registry &registry = platform::Registry::instance();
    // Before start-up has registered the steps this gives null, so the caller must check the
    // result.
    if (!registry.isRegistered<Steps>()) return nullptr;
    return registry.find<Steps>().get();
}

std::vector<SignOutStep> SignOutSequence::plan(const Steps &s, bool keepUnsent) {
    std::vector<SignOutStep> out;
    // An empty callback adds no step, so run() can call step.run without testing it.
    auto add = [&](const char *name, bool ignored, const std::function<QCoro::Task<>()> &run) {
        if (run) out.push_back({QString::fromLatin1(name), ignored, run});
    };
    add("revoke the desktop session", true, s.revokeSession);
    add("image caches", true, s.clearImageCaches);
    add("key-value box", false, s.eraseBox);
    add("preferences", false, s.clearPrefs);
    add("keychain", true, s.wipeKeychain);
    add("push tokens", false, s.cleanupPushTokens);
    if (s.clearReels) {
        auto reels = s.clearReels;
        out.push_back({QStringLiteral("reels cache"), true, [reels]() -> QCoro::Task<> {
                           reels();
                           co_return;
                       }});
    }
    add("user state", false, s.resetUserState);
    // A failed plain close is ignored, but a failed close that keeps the writes ends the run. With
    // keepUnsent set and no such callback, no database step is planned at all.
    if (keepUnsent) add("database, keeping the unsent writes", false, s.closeDatabaseKeepingUnsent);
    else add("database", true, s.closeDatabase);
    add("cloud sign-out", false, s.signOutCloud);
    if (s.closeProgress) {
        auto close = s.closeProgress;
        out.push_back({QStringLiteral("progress"), true, [close]() -> QCoro::Task<> {
                           close();
                           co_return;
                       }});
    }
    add("welcome", false, s.showWelcome);
    return out;
}

QCoro::Task<bool> SignOutSequence::run(Steps steps, AskAboutUnsent ask) {
    if (steps.showProgress) steps.showProgress();
    bool keepUnsent = false;
    while (steps.sendUnsent) {
        int waiting = 0;
        try {
            waiting = co_await steps.sendUnsent();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[logout] could not count the unsent writes: " + QString::fromUtf8(e.what());
            // -1 marks a failed count: it is not 0, so the writes aren't taken as sent, and not
            // above 0, so ask is skipped and they are kept.
            waiting = -1;
        }
        if (waiting == 0) break;
        qDebug().noquote() << "[logout] writes not yet sent: " + QString::number(waiting);
        bool again = false;
        if (waiting > 0 && ask) {
            QCoro::Task<bool> asking = ask(waiting);
            again = co_await std::move(asking);
        }
        if (again) continue;
        keepUnsent = true;
        break;
    }
    const std::vector<SignOutStep> planned = plan(steps, keepUnsent);
    for (const SignOutStep &step : planned) {
        // C++ allows no co_await inside a catch handler, so the handlers only note the error and
        // the fallback is awaited after them.
        QString error;
        try {
            co_await step.run();
            qDebug().noquote() << "[logout] done: " + step.name;
            continue;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (step.ignored) {
            qDebug().noquote() << "[logout] " + step.name + " failed (ignored): " + error;
            continue;
        }
        qDebug().noquote() << "Error during logout navigation: " + step.name + ": " + error;
        if (steps.closeProgress) steps.closeProgress();
        try {
            if (steps.fallback) co_await steps.fallback();
        } catch (const std::exception &e) {
            qDebug().noquote() << "Critical error during logout: " + QString::fromUtf8(e.what());
        } catch (...) {
            qDebug().noquote() << "Critical error during logout: unknown error";
        }
        co_return false;
    }
    co_return true;
}

} // namespace qh
