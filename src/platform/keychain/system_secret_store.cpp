/*
 * Keeps secrets in the desktop keychain through jobs awaited as coroutines, and in a file when no
 * keychain can be reached. Reads, writes and removals first let lookOnBusOnce() check the session
 * bus, then run() performs the job. An error that unreachable() accepts switches the shared State
 * to the file, and the same operation finishes there. An index file names the keys filed in the
 * keychain; keysOf() joins it with the fallback's keys, and removeAll() works through that list.
 */
#include "platform/keychain/system_secret_store.h"

#include <algorithm>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>
#include <qcorosignal.h>

#include "platform/keychain/file_secret_store.h"

namespace qh::platform::keychain {

struct SystemSecretStore::State {
    QString service;
    FileSecretStore fallback;
    // Keys filed in the keychain (values empty); names only, never secrets.
    FileSecretStore index;
    // Goes from false to true only; a new State is needed to try the keychain again.
    bool useFallback = false;
    bool lookedOnBus = false;

    State(QString s, const QString &folder)
        : service(std::move(s)), fallback(folder + QStringLiteral("/secrets.json")),
          index(folder + QStringLiteral("/keychain-keys.json")) {}

    // Once per store, before its first job.
    bool firstLookOnBus() { return !std::exchange(lookedOnBus, true) && !useFallback; }

    // Several operations may be waiting on jobs when the service fails. The first to get here
    // switches and logs, the others return at once.
    void switchToFallback(const QString &why) {
        if (useFallback) return;
        useFallback = true;
        qWarning().noquote() << "[keychain] no secret service answered (" + why
                                    + "); keeping secrets in the owner-only file" << fallback.filePath();
    }
};

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// A job's owner resumes from inside the job's own finished signal, so deleting it directly would
// destroy an object that is still emitting.
struct DeleteLater {
    void operator()(QObject *job) const { job->deleteLater(); }
};
using JobPtr = std::unique_ptr<QKeychain::Job, DeleteLater>;

// The service did not answer at all, as opposed to answering "no" or "not found".
bool unreachable(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

// Takes ownership of the job, starts it and waits for its end. Whatever is special to one kind of
// job, such as the text to write, must be set before the call.
QCoro::Task<JobOutcome> run(JobPtr job, QString key) {
    // The error and the text are read after the finished signal, so the job must not delete
    // itself; JobPtr does that instead.
    job->setAutoDelete(false);
    job->setKey(key);
    // Guards against a job that finishes inside start(): its signal would be gone before the wait
    // began, and the coroutine would not resume. The connection is therefore made before start().
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [finished] { *finished = true; });
    job->start();
    if (!*finished) co_await qCoro(job.get(), &QKeychain::Job::finished);
    JobOutcome outcome{job->error(), job->errorString(), {}};
    // Only read jobs carry text back; for writes, deletes and failures it stays empty.
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job.get()); read && outcome.error == QKeychain::NoError)
        outcome.text = read->textData();
    co_return outcome;
}

// Every keychain the library can use is a D-Bus service. When none is running or can be
// started, asking the library only loads libsecret and GLib's D-Bus stack to hear "no".
constexpr const char *kKeychainServices[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5",
                                             "org.kde.kwalletd", "org.gnome.keyring"};

// The bus's names from ListNames or ListActivatableNames; none when the bus did not say.
QCoro::Task<std::optional<QStringList>> busNames(QDBusConnection bus, QString method) {
    // Deleted later: the watcher is still emitting when this resumes.
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), method))));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QStringList> reply = *watcher;
    // An error reply, or one of another type, becomes nullopt, which keychainOnBus() treats as
    // unclear rather than as an empty list.
    if (!reply.isValid()) co_return std::nullopt;
    co_return reply.value();
}

bool namesAKeychain(const QStringList &names) {
    return std::any_of(std::begin(kKeychainServices), std::end(kKeychainServices),
                       [&](const char *service) { return names.contains(QLatin1String(service)); });
}

// False only when the bus answered and no keychain is there; an unclear answer leaves it to
// the library, as before.
QCoro::Task<bool> keychainOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    const std::optional<QStringList> running = co_await busNames(bus, QStringLiteral("ListNames"));
    // One running service is enough, and then the second question to the bus is saved.
    if (!running || namesAKeychain(*running)) co_return true;
    const std::optional<QStringList> startable = co_await busNames(bus, QStringLiteral("ListActivatableNames"));
    // A service that is not running may still be started on demand: if ListNames has no match but
    // ListActivatableNames holds org.kde.kwalletd6, the answer is true.
    co_return !startable || namesAKeychain(*startable);
}

} // namespace

SystemSecretStore::SystemSecretStore(QString service, QString folder)
    : _state(std::make_shared<State>(std::move(service), folder)) {}

SystemSecretStore::~SystemSecretStore() = default;

QString SystemSecretStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/keychain");
}

bool SystemSecretStore::usesFallback() const { return _state->useFallback; }
QString SystemSecretStore::fallbackFilePath() const { return _state->fallback.filePath(); }

// Each operation keeps its own reference to the state and never touches `this` after a wait.

QCoro::Task<> SystemSecretStore::lookOnBusOnce(std::shared_ptr<State> state) {
    // The mark is set before the wait below, so an operation that begins meanwhile does not look
    // again and goes straight to its job.
    if (!state->firstLookOnBus()) co_return;
    const bool there = co_await keychainOnBus();
    if (!there) state->switchToFallback(QStringLiteral("no keychain on the session bus"));
}

QCoro::Task<std::optional<QString>> SystemSecretStore::read(QString key) {
    const std::shared_ptr<State> state = _state;
    co_await lookOnBusOnce(state);
    // Success returns the keychain's text. An unreachable service or a missing entry goes on to
    // the file, but a refusal ends here with none, so a locked keychain is not answered from the
    // file.
    if (!state->useFallback) {
        const JobOutcome r = co_await run(JobPtr(new QKeychain::ReadPasswordJob(state->service)), key);
        if (r.error == QKeychain::NoError) co_return r.text;
        if (unreachable(r.error)) {
            state->switchToFallback(r.errorString);
        } else if (r.error != QKeychain::EntryNotFound) {
            qWarning().noquote() << "[keychain] read of" << key << "failed:" << r.errorString;
            co_return std::nullopt;
        }
    }
    // Also where a secret lands that was written while no service ran.
    co_return co_await state->fallback.read(key);
}

QCoro::Task<bool> SystemSecretStore::write(QString key, QString secret) {
    // The nested file stores count their own changes too. A write the keychain accepts moves the
    // count by three: index, fallback and this one. Compare counts for being different, not for a
    // step of one.
    const Change change;
    const std::shared_ptr<State> state = _state;
    co_await lookOnBusOnce(state);
    if (!state->useFallback) {
        auto *job = new QKeychain::WritePasswordJob(state->service);
        job->setTextData(secret);
        const JobOutcome r = co_await run(JobPtr(job), key);
        if (r.error == QKeychain::NoError) {
            // Follows the keychain's success, so a refused write adds no key to the index. The
            // answers of both file steps are left unused, as the secret is already stored.
            co_await state->index.write(key, QString());
            co_await state->fallback.remove(key);  // one place per secret, the safer one
            co_return true;
        }
        if (!unreachable(r.error)) {
            qWarning().noquote() << "[keychain] write of" << key << "failed:" << r.errorString;
            co_return false;
        }
        state->switchToFallback(r.errorString);
    }
    co_return co_await state->fallback.write(key, secret);
}

QCoro::Task<bool> SystemSecretStore::remove(QString key) { return removeKey(_state, std::move(key)); }

// Static, with the state passed in, so that remove() and removeAll() can share it without needing
// the store itself after a wait.
QCoro::Task<bool> SystemSecretStore::removeKey(std::shared_ptr<State> state, QString key) {
    const Change change;
    bool gone = true;
    co_await lookOnBusOnce(state);
    if (!state->useFallback) {
        const JobOutcome r = co_await run(JobPtr(new QKeychain::DeletePasswordJob(state->service)), key);
        if (r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound) {
            co_await state->index.remove(key);
        } else if (unreachable(r.error)) {
            state->switchToFallback(r.errorString);
        } else {
            qWarning().noquote() << "[keychain] delete of" << key << "failed:" << r.errorString;
            gone = false;
        }
    }
    // Tried even after the keychain refused. A copy left in the file would come back through
    // read(), which looks there when the keychain has no entry.
    const bool fileGone = co_await state->fallback.remove(key);
    co_return gone && fileGone;
}

QCoro::Task<QStringList> SystemSecretStore::keys() { return keysOf(_state); }

QCoro::Task<QStringList> SystemSecretStore::keysOf(std::shared_ptr<State> state) {
    // Asks neither the bus nor the keychain. A key may be in both files: a, b in the index and b,
    // c in the fallback give a, b, c.
    QStringList list = co_await state->index.keys();
    list += co_await state->fallback.keys();
    list.sort();
    list.removeDuplicates();
    co_return list;
}

QCoro::Task<bool> SystemSecretStore::removeAll() {
    const Change change;
    const std::shared_ptr<State> state = _state;
    // The list is complete before the first removal, since removeKey() edits the files it comes
    // from.
    const QStringList all = co_await keysOf(state);
    bool ok = true;
    // The await stands left of the && on purpose: with ok first, one failure would skip the
    // remaining keys.
    for (const QString &key : all) ok = (co_await removeKey(state, key)) && ok;
    co_return ok;
}

} // namespace qh::platform::keychain
