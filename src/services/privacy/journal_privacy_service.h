#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/registry/registry.h"
#include "platform/time/timestamp.h"

namespace qh {

// The journal lock and the hidden entries of the signed-in person. The lock veils entry texts
// and asks for the computer's screen lock before an entry is read; it closes again after 30 s
// in the background. Hidden entries are left out of the lists unless revealed after the same
// check. Both settings are kept per user on this computer and mirrored to the person's
// settings document; the newer copy wins whole. Views re-filter on every `revision`.
class JournalPrivacyService : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY revisionChanged)
    Q_PROPERTY(bool contentLocked READ contentLocked NOTIFY revisionChanged)
    Q_PROPERTY(bool revealHidden READ revealHidden NOTIFY revisionChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };

    // Proving who the person is: whether the computer can, and a prompt with a reason. A
    // platform error's code in the answer ("NotAvailable", …) tells the prompt could not run.
    struct Prompt {
        bool passed = false;
        std::optional<QString> errorCode;
    };
    struct Authenticator {
        std::function<bool()> supported;
        std::function<QCoro::Task<Prompt>(QString reason)> prompt;
    };
    // This computer's authenticator: the app installs the login-password prompt at start
    // (LoginPasswordPrompt); without one the lock says unsupported and lets the person through
    // with a notice.
    static void setAuthenticator(Authenticator authenticator);

    JournalPrivacyService();
    ~JournalPrivacyService() override;

    // The registered service, registering a permanent one first when there is none.
    static JournalPrivacyService &to();

    void onInit() override;
    void onClose() override;

    // The person's setting, kept per account.
    bool lockEnabled() const { return _lockEnabled; }
    // The lock as it works here: only where this computer can ask for the screen lock. Without
    // one it could only be passed with a notice, so it veils nothing and no page offers it
    // (Settings says why); the setting is kept for when a screen lock is set up.
    bool lockInEffect() const { return _lockEnabled && canAuthenticate(); }
    bool unlocked() const { return _unlocked; }
    bool contentLocked() const { return lockInEffect() && !_unlocked; }
    int revision() const { return _revision; }
    const QSet<QString> &hiddenIds() const { return _hiddenIds; }
    // While true, hidden entries are shown.
    bool revealHidden() const { return _revealHidden; }
    // The ids lists leave out now: none while hidden entries are revealed or none is hidden.
    const QSet<QString> *hiddenInEffect() const { return _revealHidden || _hiddenIds.isEmpty() ? nullptr : &_hiddenIds; }

    bool isEntryHidden(const std::optional<QString> &id) const;
    // Hiding needs no check; revealing asks who it is. True when the entry is as asked.
    QCoro::Task<bool> setEntryHidden(QString id, bool hidden);
    // The "Undo" of a hide: no check.
    void undoHide(const std::optional<QString> &id);
    // True when the content may be read (after the check when locked).
    QCoro::Task<bool> unlockForReading();
    void lockNow();
    QCoro::Task<bool> setLockEnabled(bool enabled);
    QCoro::Task<bool> setRevealHidden(bool reveal);
    QCoro::Task<bool> authenticate(QString reason);
    bool canAuthenticate() const;

    // Ids of loaded entries an older version marked hidden in the entry itself; each is
    // hidden at most once per person.
    void adoptLegacyHidden(const QStringList &ids);

    void didChangeAppLifecycleState(Lifecycle state);
    // The desktop's application states as the lock counts them: on X11 and Wayland Qt reports a
    // window left for another one as Inactive (and a minimised one as Hidden), never Suspended,
    // so both start the background time.
    static Lifecycle lifecycleOf(Qt::ApplicationState state);

    // The person's account changed (the sign-in listener calls this; tests too).
    void userChanged(const std::optional<QString> &uid);
    // Reads the cloud copy and takes it over when it is newer than this computer's.
    QCoro::Task<> pull();

    // Key and document names, per person.
    static QString lockKey(const QString &uid) { return QStringLiteral("journal_lock_enabled_") + uid; }
    static QString hiddenKey(const QString &uid) { return QStringLiteral("journal_hidden_ids_") + uid; }
    static QString adoptedKey(const QString &uid) { return QStringLiteral("journal_hidden_legacy_adopted_") + uid; }
    static QString stampKey(const QString &uid) { return QStringLiteral("journal_privacy_stamp_") + uid; }
    static QString documentPath(const QString &uid) { return QStringLiteral("users/%1/settings/journal_privacy").arg(uid); }

signals:
    void revisionChanged();
    // A short message for the person (info or error).
    void notice(const QString &message, bool error);

private:
    void bump();
    void hydrate();
    void persist(std::optional<std::int64_t> stamp = std::nullopt);
    void drainLegacy();

    std::optional<QString> _uid;
    int _revision = 0;
    bool _lockEnabled = true;
    bool _unlocked = false;
    bool _revealHidden = false;
    QSet<QString> _hiddenIds;
    QSet<QString> _adopted;
    QSet<QString> _pendingLegacy;
    bool _ready = false;
    bool _authenticating = false;
    bool _warned = false;
    std::optional<platform::Timestamp> _backgroundedAt;
    platform::Subscription _signIn;
    QMetaObject::Connection _appState;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
