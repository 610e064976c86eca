#pragma once
#include <QString>
#include <functional>
#include <vector>
#include <qcorotask.h>

namespace qh {

// The ways out of an account, as steps the application registers at start-up (the steps
// reach layers above the settings). One step at a time; a step marked ignored may fail
// without stopping the rest.
struct SignOutStep {
    QString name;
    bool ignored = false;
    std::function<QCoro::Task<>()> run;
};

class SignOutSequence {
public:
    // What start-up registers. Any member may be empty: that step is skipped.
    struct Steps {
        std::function<void()> showProgress;
        std::function<void()> closeProgress;
        // Revokes the refresh token at the server and deletes it; never throws, bounded.
        std::function<QCoro::Task<>()> revokeSession;
        std::function<QCoro::Task<>()> clearImageCaches;
        std::function<QCoro::Task<>()> eraseBox;
        std::function<QCoro::Task<>()> clearPrefs;
        std::function<QCoro::Task<>()> wipeKeychain;
        std::function<QCoro::Task<>()> cleanupPushTokens;
        // Started, not awaited.
        std::function<void()> clearReels;
        // Drops the person's controllers, the home controller's journal list with it.
        std::function<QCoro::Task<>()> resetUserState;
        // Waits a while for the person's writes not yet on the server to go; gives how many
        // still wait (0: all sent). Runs first, while the session can still send them.
        std::function<QCoro::Task<int>()> sendUnsent;
        std::function<QCoro::Task<>()> closeDatabase;
        // Instead of closeDatabase when the person keeps unsent writes for their next sign-in here.
        std::function<QCoro::Task<>()> closeDatabaseKeepingUnsent;
        std::function<QCoro::Task<>()> signOutCloud;
        std::function<QCoro::Task<>()> showWelcome;
        // After a failed step: sign out once more and show the welcome screen plainly.
        std::function<QCoro::Task<>()> fallback;
    };

    // The registered steps, or none before start-up registered them.
    static const Steps *registered();

    // The order of the sign-out. The refresh token is revoked before anything is wiped: the
    // keychain wipe would otherwise delete it unrevoked and leave the session open at the server.
    // keepUnsent: the database step keeps the writes that could not be sent.
    static std::vector<SignOutStep> plan(const Steps &steps, bool keepUnsent = false);

    // Asked when writes could not be sent in time, with how many: true waits again, false keeps
    // them on this computer. Without one they are kept: a sign-out never drops them.
    using AskAboutUnsent = std::function<QCoro::Task<bool>(int waiting)>;

    // Runs the plan; false when a step that is not ignored failed (the fallback then ran).
    static QCoro::Task<bool> run(Steps steps, AskAboutUnsent ask = {});
};

} // namespace qh
