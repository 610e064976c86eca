#pragma once
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/auth/cloud_user.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/registry.h"
#include "platform/time/timestamp.h"

namespace qh {

// The screens the splash can open.
enum class FirstScreen { None, WelcomeLogin, Onboarding, FirstTimeUserFlow, AvatarConfirmation, Workspace };

// What the splash knows when it chooses the first screen of a signed-in or signed-out person.
struct SplashFacts {
    enum class UserDoc { Missing, WithoutData, WithData, Unreadable };
    bool signedIn = false;
    UserDoc doc = UserDoc::Missing;
    bool onboardingComplete = false;
    bool hasAvatar = false;
    bool hasPendingTask = false;
    // The avatar repair's answer; none when it was not asked or failed (counts as false).
    std::optional<bool> ownsAvatar;
};

// Works out who is signed in, repairs a missing user document and opens the first real
// screen after the minimum splash time. Registered in the registry while the splash is shown;
// its decision runs once, from onInit.
class SplashController : public QObject,
                         public platform::RegistryLifecycle,
                         public std::enable_shared_from_this<SplashController> {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds AuthRestoreWait{3};
    static constexpr std::chrono::seconds UserDocTimeout{4};
    static constexpr std::chrono::milliseconds ColdMinimum{1500};
    static constexpr std::chrono::milliseconds WarmMinimum{500};

    SplashController();
    ~SplashController() override;

    void onInit() override;
    void onClose() override;

    // The decision itself, awaitable (onInit starts it).
    QCoro::Task<> run();
    bool isDone() const { return _done; }
    FirstScreen destination() const { return _destination; }

    // The choice from what is known; needs the avatar repair's answer only where it matters
    // (needsAvatarRepair).
    static FirstScreen decide(const SplashFacts &facts);
    static bool needsAvatarRepair(const SplashFacts &facts);
    static void readUserDoc(const platform::cloud::CloudMap &data, SplashFacts &facts);
    static std::chrono::milliseconds minimumSplashTime(bool warm, bool storedTap);
    // The fields written with merge when a signed-in person's user document is missing.
    static platform::cloud::CloudMap recoverableUserDocument(const QString &uid,
                                                             const std::optional<platform::cloud::CloudUser> &user);
    static QCoro::Task<> ensureRecoverableUserDocument(QString uid);
    static QString routeOf(FirstScreen screen);

private:
    QCoro::Task<> _determineDestination();
    QCoro::Task<std::optional<platform::cloud::CloudUser>> _resolveUser();
    QCoro::Task<std::optional<platform::cloud::CloudUser>> _restoreDesktopSession();
    QCoro::Task<> _checkUserAndSetDestination(QString uid);
    QCoro::Task<> _handleWarmStart();
    QCoro::Task<> _navigateWhenReady(bool warm);
    void replaceStack(FirstScreen screen);

    platform::Timestamp _splashStartTime;
    FirstScreen _destination = FirstScreen::None;
    bool _started = false;
    bool _done = false;
};

} // namespace qh
