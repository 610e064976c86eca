/*
 * Keeps one account's lock setting and hidden ids in memory, saves them in the preference box and
 * mirrors them to the cloud document. onInit and userChanged load the saved copy with hydrate,
 * then start pull, which takes over a cloud copy with a higher stamp. Changes to the setting or
 * the ids end in persist and bump; unlocking, locking and revealing only bump, because they are
 * not stored. Identity checks go through authenticate, one at a time. After waiting, the methods
 * test that the service still exists before they touch a member.
 */
#include "services/privacy/journal_privacy_service.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/kv_box.h"
#include "platform/time/clock.h"

namespace qh {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// A function-local static exists from its first use, so the authenticator can be set before the
// service is created. Until then both functions are empty and canAuthenticate answers no.
JournalPrivacyService::Authenticator &authenticatorSlot() {
    static JournalPrivacyService::Authenticator slot;
    return slot;
}

QSet<QString> idsOf(const QStringList &list) {
    QSet<QString> out;
    for (const QString &id : list)
        if (!id.isEmpty()) out.insert(id);
    return out;
}

// A missing field, or one that is not an array, gives an empty set. Empty ids are dropped and
// duplicates collapse.
QSet<QString> idsOf(const CloudValue *value) {
    QSet<QString> out;
    if (!value || !value->isArray()) return out;
    for (const CloudValue &v : value->toArray()) {
        const QString id = v.toString();
        if (!id.isEmpty()) out.insert(id);
    }
    return out;
}

// QSet has no stable order; sorting makes equal sets give equal stored lists.
QStringList sorted(const QSet<QString> &ids) {
    QStringList out(ids.begin(), ids.end());
    out.sort();
    return out;
}

CloudArray arrayOf(const QSet<QString> &ids) {
    CloudArray out;
    for (const QString &id : sorted(ids)) out.emplace_back(id);
    return out;
}

QCoro::Task<> push(platform::cloud::CloudDb *db, QString path, CloudMap fields) {
    try {
        auto writing = db->doc(path).set(std::move(fields), {.merge = true});
        co_await std::move(writing);
    } catch (const std::exception &e) {
        // Logging is enough here: persist has already saved the state on this computer before it
        // starts the push.
        qDebug().noquote() << "[journal privacy] push failed:" << e.what();
    }
}

platform::prefs::KvBox &box() { return platform::prefs::KvBox::instance(); }

// With one of these codes authenticate answers true and shows a notice; with another code it
// answers false.
const QSet<QString> &unavailableCodes() {
    static const QSet<QString> codes{QStringLiteral("NotAvailable"), QStringLiteral("NotEnrolled"),
                                     QStringLiteral("PasscodeNotSet"), QStringLiteral("no_fragment_activity"),
                                     QStringLiteral("MissingPluginException")};
    return codes;
}

} // namespace

void JournalPrivacyService::setAuthenticator(Authenticator authenticator) { authenticatorSlot() = std::move(authenticator); }

JournalPrivacyService::JournalPrivacyService() = default;

JournalPrivacyService::~JournalPrivacyService() {
    *_alive = false;
    disconnect(_appState);
}

JournalPrivacyService &JournalPrivacyService::to() {
    return *platform::Registry::instance().obtain<JournalPrivacyService>(platform::PutOptions{.permanent = true});
}

void JournalPrivacyService::onInit() {
    if (qGuiApp) {
        _appState = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                            [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleOf(s)); });
    }
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    std::optional<QString> uid;
    if (auth && auth->currentUser()) uid = auth->currentUser()->uid;
    _uid = uid;
    // The saved copy comes first, so the service has this account's state while pull still waits
    // for the cloud.
    hydrate();
    platform::fireAndForget(pull(), QStringLiteral("[journal privacy] pull"));
    if (auth) {
        // The member is the only strong reference, so the weak one expires with the service and a
        // late callback returns before using this.
        std::weak_ptr<bool> alive = _alive;
        _signIn = auth->authStateChanges([this, alive](const std::optional<platform::cloud::CloudUser> &user) {
            if (alive.expired()) return;
            userChanged(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
    }
}

void JournalPrivacyService::onClose() {
    disconnect(_appState);
    _signIn.cancel();
}

void JournalPrivacyService::userChanged(const std::optional<QString> &uid) {
    // The listener may report the account that is already loaded. Dropping that report keeps an
    // opened journal open, since hydrate would lock it.
    if (uid == _uid) return;
    _uid = uid;
    _ready = false;
    // These ids came from the previous account's entries and must not become hidden ids of the new
    // one.
    _pendingLegacy.clear();
    hydrate();
    platform::fireAndForget(pull(), QStringLiteral("[journal privacy] pull"));
}

bool JournalPrivacyService::isEntryHidden(const std::optional<QString> &id) const {
    return id && !id->isEmpty() && _hiddenIds.contains(*id);
}

bool JournalPrivacyService::canAuthenticate() const {
    try {
        const auto &a = authenticatorSlot();
        // authenticate calls prompt without testing it again, so both functions must be set here.
        return a.supported && a.prompt && a.supported();
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> JournalPrivacyService::authenticate(QString reason) {
    // A call made while another check is open gets false at once and shows no second prompt. The
    // flag also tells the lifecycle code that a prompt is up, so each path that leaves the service
    // alive has to reset it.
    if (_authenticating) co_return false;
    _authenticating = true;
    QPointer<JournalPrivacyService> self(this);
    bool answer = false;
    if (canAuthenticate()) {
        try {
            auto prompting = authenticatorSlot().prompt(reason);
            const Prompt prompt = co_await std::move(prompting);
            // The service may have been destroyed while the prompt was open.
            if (!self) co_return false;
            if (prompt.errorCode) {
                if (unavailableCodes().contains(*prompt.errorCode)) {
                    emit notice(QStringLiteral("Biometric unlock is unavailable on this device."), false);
                    answer = true;
                } else {
                    emit notice(QStringLiteral("Could not verify it is you."), true);
                }
            } else {
                answer = prompt.passed;
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[journal privacy] authentication failed:" << e.what();
        }
    } else {
        // The notice appears once per service object, but the answer is true each time.
        if (!_warned) {
            _warned = true;
            emit notice(QStringLiteral("This device has no screen lock. Add a screen lock to protect your journal."), false);
        }
        answer = true;
    }
    if (!self) co_return false;
    _authenticating = false;
    // A start time noted before the prompt must not count as absence once the person has answered.
    _backgroundedAt.reset();
    co_return answer;
}

QCoro::Task<bool> JournalPrivacyService::unlockForReading() {
    // Not locked also covers a lock that is switched off and a computer that cannot ask; neither
    // shows a prompt.
    if (!contentLocked()) co_return true;
    QPointer<JournalPrivacyService> self(this);
    auto checking = authenticate(QStringLiteral("Unlock your journal"));
    const bool ok = co_await std::move(checking);
    if (!self) co_return false;
    if (ok) {
        _unlocked = true;
        bump();
    }
    co_return ok;
}

void JournalPrivacyService::lockNow() {
    // Locking also ends the reveal of hidden entries. With nothing open there is no bump, which
    // spares the views a needless re-filter.
    if (!_unlocked && !_revealHidden) return;
    _unlocked = false;
    _revealHidden = false;
    bump();
}

QCoro::Task<bool> JournalPrivacyService::setLockEnabled(bool enabled) {
    if (enabled == _lockEnabled) co_return true;
    QPointer<JournalPrivacyService> self(this);
    // This has to come before authenticate, which answers true when there is no way to ask; the
    // setting would otherwise be switched on where it cannot take effect.
    if (enabled && !canAuthenticate()) {
        emit notice(QStringLiteral("Set up a screen lock first."), true);
        co_return false;
    }
    auto checking = authenticate(enabled ? QStringLiteral("Confirm it is you to lock your journal")
                                         : QStringLiteral("Confirm it is you to unlock your journal"));
    const bool ok = co_await std::move(checking);
    if (!self || !ok) co_return false;
    _lockEnabled = enabled;
    // Right after switching the lock on, the journal stays open.
    _unlocked = enabled;
    persist();
    bump();
    co_return true;
}

QCoro::Task<bool> JournalPrivacyService::setRevealHidden(bool reveal) {
    if (reveal == _revealHidden) co_return true;
    QPointer<JournalPrivacyService> self(this);
    // Only showing asks who it is; hiding again is immediate. The state lasts until it is switched
    // off, lockNow runs or hydrate loads an account.
    if (reveal) {
        auto checking = authenticate(QStringLiteral("Show your hidden entries"));
        const bool ok = co_await std::move(checking);
        if (!self || !ok) co_return false;
    }
    _revealHidden = reveal;
    bump();
    co_return true;
}

QCoro::Task<bool> JournalPrivacyService::setEntryHidden(QString id, bool hidden) {
    if (id.isEmpty()) co_return false;
    // An entry that is already as asked needs no prompt, no write and no bump.
    if (_hiddenIds.contains(id) == hidden) co_return true;
    QPointer<JournalPrivacyService> self(this);
    if (!hidden) {
        auto checking = authenticate(QStringLiteral("Reveal this entry"));
        const bool ok = co_await std::move(checking);
        if (!self || !ok) co_return false;
    }
    if (hidden) {
        _hiddenIds.insert(id);
        // Remembered, so a later take-over of legacy flags never hides it again once revealed.
        _adopted.insert(id);
    } else {
        _hiddenIds.remove(id);
    }
    persist();
    bump();
    co_return true;
}

// Leaves _adopted alone, so an id that setEntryHidden recorded there is not hidden again by a
// legacy flag.
void JournalPrivacyService::undoHide(const std::optional<QString> &id) {
    if (!isEntryHidden(id)) return;
    _hiddenIds.remove(*id);
    persist();
    bump();
}

void JournalPrivacyService::adoptLegacyHidden(const QStringList &ids) {
    // Without an account there is nobody to keep the ids for, so they are dropped. Otherwise they
    // gather in _pendingLegacy until pull has finished.
    if (!_uid) return;
    _pendingLegacy.unite(idsOf(ids));
    drainLegacy();
}

void JournalPrivacyService::drainLegacy() {
    // Waiting for pull matters: persist stamps the current time, so adopting earlier could make
    // this computer's copy look newer than a cloud copy not yet read, and pull would then ignore
    // that one.
    if (!_ready || _pendingLegacy.isEmpty()) return;
    QSet<QString> fresh = std::exchange(_pendingLegacy, {});
    // With a and b pending and a already adopted, only b gets hidden; a may have been revealed
    // since and stays as it is.
    fresh.subtract(_adopted);
    if (fresh.isEmpty()) return;
    _adopted.unite(fresh);
    _hiddenIds.unite(fresh);
    persist();
    bump();
}

JournalPrivacyService::Lifecycle JournalPrivacyService::lifecycleOf(Qt::ApplicationState state) {
    return state == Qt::ApplicationActive ? Lifecycle::Resumed : Lifecycle::Paused;
}

void JournalPrivacyService::didChangeAppLifecycleState(Lifecycle state) {
    switch (state) {
    case Lifecycle::Paused:
    case Lifecycle::Detached:
        // The prompt itself may send the application to the background. Inactive then Hidden
        // is one absence: it counts from the first.
        if (!_authenticating && !_backgroundedAt) _backgroundedAt = platform::now();
        break;
    case Lifecycle::Resumed: {
        const std::optional<platform::Timestamp> since = std::exchange(_backgroundedAt, std::nullopt);
        if (!since || _authenticating) break;
        // Locks from exactly 30 s on: a difference of 30,000,000 microseconds passes the test,
        // 29,999,999 does not.
        if (platform::now().micros() - since->micros() > 29'999'999) lockNow();
        break;
    }
    default: break;
    }
}

void JournalPrivacyService::hydrate() {
    if (!_uid) {
        // Signed out, the state falls back to the defaults: lock on, nothing hidden, nothing
        // adopted.
        _lockEnabled = true;
        _hiddenIds.clear();
        _adopted.clear();
    } else {
        _lockEnabled = box().getBool(lockKey(*_uid), true);
        _hiddenIds = idsOf(box().getStringList(hiddenKey(*_uid), {}));
        _adopted = idsOf(box().getStringList(adoptedKey(*_uid), {}));
    }
    // An opened journal or a reveal never carries over to another account.
    _unlocked = false;
    _revealHidden = false;
    _backgroundedAt.reset();
    bump();
}

// Without a stamp this is a local change: it gets the current time and is pushed to the cloud.
// With a stamp it is a copy that pull just took over: it keeps the cloud's time and is not sent
// back.
void JournalPrivacyService::persist(std::optional<std::int64_t> stamp) {
    if (!_uid) return;
    const std::int64_t at = stamp.value_or(platform::now().millis());
    box().setBool(lockKey(*_uid), _lockEnabled);
    box().setStringList(hiddenKey(*_uid), sorted(_hiddenIds));
    box().setStringList(adoptedKey(*_uid), sorted(_adopted));
    box().setInt(stampKey(*_uid), at);
    if (stamp) return;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) return;
    CloudMap fields{{QStringLiteral("lockEnabled"), _lockEnabled},
                    {QStringLiteral("hiddenEntryIds"), arrayOf(_hiddenIds)},
                    {QStringLiteral("legacyAdoptedIds"), arrayOf(_adopted)},
                    {QStringLiteral("updatedAt"), at},
                    {QStringLiteral("updatedAtServer"), CloudValue::serverTimestamp()}};
    // Not awaited: the next change pushes the whole state again.
    platform::fireAndForget(push(db, documentPath(*_uid), std::move(fields)), QStringLiteral("[journal privacy] push"));
}

QCoro::Task<> JournalPrivacyService::pull() {
    QPointer<JournalPrivacyService> self(this);
    // The account can change during the read, so it is remembered here and compared afterwards; an
    // answer for the earlier account is then dropped.
    const std::optional<QString> uid = _uid;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid && db) {
        try {
            auto reading = db->doc(documentPath(*uid)).get();
            const auto snapshot = co_await std::move(reading);
            if (!self) co_return;
            if (_uid == uid && snapshot.exists()) {
                const CloudMap &data = snapshot.data();
                const CloudValue *remoteStamp = data.find(QStringLiteral("updatedAt"));
                const std::int64_t remote = remoteStamp ? remoteStamp->toInt() : 0;
                const std::int64_t local = box().getInt(stampKey(*uid), 0);
                // Equal stamps change nothing. With 1000 stored here and 2000 in the cloud, the
                // cloud copy wins and 2000 is saved, so the next pull finds 2000 < 2000 false. A
                // document without a stamp counts as 0.
                if (local < remote) {
                    if (const CloudValue *lock = data.find(QStringLiteral("lockEnabled")); lock && !lock->isNull())
                        _lockEnabled = lock->toBool();
                    // Both sets are replaced, not united, so an entry revealed on another computer
                    // is revealed here too.
                    _hiddenIds = idsOf(data.find(QStringLiteral("hiddenEntryIds")));
                    _adopted = idsOf(data.find(QStringLiteral("legacyAdoptedIds")));
                    persist(remote);
                    bump();
                }
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[journal privacy] pull failed:" << e.what();
        }
    }
    if (!self || _uid != uid) co_return;
    // Reached after a failed read or without a database as well, so waiting legacy ids are still
    // adopted when the cloud cannot be reached.
    _ready = true;
    drainLegacy();
}

void JournalPrivacyService::bump() {
    // The number gives views a value that differs after each change, even when the other
    // properties read the same.
    ++_revision;
    emit revisionChanged();
}

} // namespace qh
