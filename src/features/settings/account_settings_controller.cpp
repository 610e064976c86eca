/*
 * Answers the account page's property reads and runs its actions. Sign-in details are worked out
 * anew from the current cloud user at each read, while storage, journal and form state sits in
 * members that the coroutines change and then announce by signal. An action usually goes through a
 * plain method that checks a busy flag and hands a coroutine to fireAndForget. QCoro tasks run at
 * once up to their first suspension, so the flag is set before the plain method returns. After an
 * await a coroutine checks a QPointer to the controller before touching members, since the page
 * can be gone by then.
 */
#include "features/settings/account_settings_controller.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "features/auth/auth_controller.h"
#include "features/settings/account_deletion.h"
#include "features/settings/storage_card_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/cloud_user.h"
#include "platform/cloud/cloud_error.h"
#include "platform/registry/registry.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/storage_usage_service.h"
#include "widgets/zq_toast.h"
#include "platform/text/counted.h"

namespace qh {

namespace {

// Null both when there is no cloud auth and when nobody is signed in, so callers need one test.
// Use the pointer at once and do not keep it across a co_await, as the user can change meanwhile.
const platform::cloud::CloudUser *signedInUser() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return nullptr;
    return &*auth->currentUser();
}

std::optional<QString> signedInUid() {
    const platform::cloud::CloudUser *user = signedInUser();
    if (!user || user->uid.isEmpty()) return std::nullopt;
    return user->uid;
}

} // namespace

// Forwards one signal to another: when the cloud user changes, QML reads the sign-in properties
// again, and their getters look the user up anew. Nothing about the user is cached here that would
// need refreshing.
AccountSettingsController::AccountSettingsController(QObject *parent) : QObject(parent) {
    if (platform::cloud::CloudAuth *auth = AppCloud::auth())
        connect(auth, &platform::cloud::CloudAuth::currentUserChanged, this, &AccountSettingsController::accountChanged);
}

AccountSettingsController::~AccountSettingsController() = default;

// Fetches the AuthController on first need and connects its link signals once. Only a QPointer is
// kept, so if that object is destroyed the next call obtains and connects again.
AuthController *AccountSettingsController::auth() {
    if (!_auth) {
        _auth = platform::Registry::instance().obtain<AuthController>().get();
        connect(_auth, &AuthController::isLinkingEmailChanged, this, &AccountSettingsController::linkStateChanged);
        connect(_auth, &AuthController::linkEmailErrorChanged, this, &AccountSettingsController::linkStateChanged);
        // Until now isLinkingEmail and linkEmailError answered false and empty for want of a
        // controller. The bindings must read the real values, which may have been set before the
        // connection.
        emit linkStateChanged();
    }
    return _auth;
}

QString AccountSettingsController::providerLabel(const QString &id) {
    if (id == QLatin1String("password")) return QStringLiteral("Email & Password");
    if (id == QLatin1String("phone")) return QStringLiteral("Phone Number");
    if (id == QLatin1String("google.com")) return QStringLiteral("Google");
    if (id == QLatin1String("facebook.com")) return QStringLiteral("Facebook");
    if (id == QLatin1String("apple.com")) return QStringLiteral("Apple");
    return id;
}

// Repeated labels are dropped and first-seen order is kept: "google.com", "password", "google.com"
// gives "Google + Email & Password". An empty list, or one with only blank ids, gives
// NotAvailable.
QString AccountSettingsController::methodFor(const QStringList &providerIds) {
    QStringList labels;
    for (const QString &id : providerIds) {
        const QString label = providerLabel(id);
        if (label.trimmed().isEmpty() || labels.contains(label)) continue;
        labels << label;
    }
    return labels.isEmpty() ? NotAvailable : labels.join(QStringLiteral(" + "));
}

QString AccountSettingsController::identifierOf(const platform::cloud::CloudUser *user) {
    if (!user) return NotAvailable;
    if (user->email && !user->email->isEmpty()) return *user->email;
    if (user->phoneNumber && !user->phoneNumber->isEmpty()) return *user->phoneNumber;
    return NotAvailable;
}

QString AccountSettingsController::emailStatusOf(const platform::cloud::CloudUser *user) {
    if (!user || !user->email) return QStringLiteral("N/A");
    return user->emailVerified ? QStringLiteral("Verified") : QStringLiteral("Not Verified");
}

// fromMSecsSinceEpoch gives local time, so the day shown is this computer's and can differ from
// the UTC day. The C locale keeps the month names English whatever the system language. Zero is a
// real moment, not a missing one.
QString AccountSettingsController::formatDate(std::optional<qint64> millis) {
    if (!millis) return NotAvailable;
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(*millis).date(), QStringLiteral("MMM d, yyyy"));
}

QString AccountSettingsController::loginMethod() const {
    const platform::cloud::CloudUser *user = signedInUser();
    if (!user) return NotAvailable;
    QStringList ids;
    for (const auto &p : user->providerData) ids << p.providerId;
    return methodFor(ids);
}

QString AccountSettingsController::accountId() const { return identifierOf(signedInUser()); }

QString AccountSettingsController::emailStatus() const { return emailStatusOf(signedInUser()); }

QString AccountSettingsController::created() const {
    const platform::cloud::CloudUser *user = signedInUser();
    return formatDate(user && user->creationTime ? std::optional<qint64>(user->creationTime->millis()) : std::nullopt);
}

QString AccountSettingsController::lastSignIn() const {
    const platform::cloud::CloudUser *user = signedInUser();
    return formatDate(user && user->lastSignInTime ? std::optional<qint64>(user->lastSignInTime->millis()) : std::nullopt);
}

// No user needs no section, and a user without an address can add one. With an unverified address
// the result depends on mail: "verify" if mailDelivered, otherwise "none", the same as for a
// verified address.
QString AccountSettingsController::emailSectionOf(const platform::cloud::CloudUser *user, bool mailDelivered) {
    if (!user) return QStringLiteral("none");
    if (!user->email || user->email->isEmpty()) return QStringLiteral("add");
    return user->emailVerified || !mailDelivered ? QStringLiteral("none") : QStringLiteral("verify");
}

QString AccountSettingsController::emailSection() const { return emailSectionOf(signedInUser(), mailDelivered()); }

QString AccountSettingsController::loginNoteOf(const platform::cloud::CloudUser *user) {
    if (user && user->hasProvider(QStringLiteral("password")))
        return QStringLiteral("You sign in with your e-mail address and password, kept by this computer's account service. "
                              "Change the password here.");
    return QStringLiteral("Your login information is managed directly by your connected sign-in provider.");
}

QString AccountSettingsController::loginNote() const { return loginNoteOf(signedInUser()); }

bool AccountSettingsController::canChangePassword() const {
    const platform::cloud::CloudUser *user = signedInUser();
    return user && user->hasProvider(QStringLiteral("password"));
}

QString AccountSettingsController::passwordFailure(const QString &code) {
    if (code == QLatin1String("wrong-password")) return QStringLiteral("Your current password is not right.");
    if (code == QLatin1String("weak-password")) return QStringLiteral("Use at least 6 characters for the new password.");
    if (code == QLatin1String("no-password")) return QStringLiteral("This account signs in without a password.");
    return QStringLiteral("The password could not be changed. Try again.");
}

void AccountSettingsController::openPasswordForm() {
    _showPasswordForm = true;
    _passwordError.clear();
    emit passwordFormChanged();
}

void AccountSettingsController::cancelPasswordForm() {
    _showPasswordForm = false;
    _passwordError.clear();
    emit passwordFormChanged();
}

// A second call while a change is under way is dropped. The coroutine takes its strings by value,
// because references to the caller's arguments could dangle once it suspends and this method
// returns.
void AccountSettingsController::changePassword(const QString &current, const QString &replacement, const QString &repeated) {
    if (_isChangingPassword) return;
    platform::fireAndForget(_changePassword(current, replacement, repeated), QStringLiteral("[account] password"));
}

QCoro::Task<bool> AccountSettingsController::_changePassword(QString current, QString replacement, QString repeated) {
    platform::cloud::CloudAuth *cloud = AppCloud::auth();
    // Only the first two fields are tested for emptiness; a blank repetition falls to the next
    // check and is reported as a mismatch.
    if (current.isEmpty() || replacement.isEmpty()) {
        _passwordError = FillBoth;
        emit passwordFormChanged();
        co_return false;
    }
    if (replacement != repeated) {
        _passwordError = QStringLiteral("The new passwords do not match.");
        emit passwordFormChanged();
        co_return false;
    }
    if (!cloud) co_return false;
    QPointer self(this);
    _isChangingPassword = true;
    _passwordError.clear();
    emit passwordFormChanged();
    QString failure;
    try {
        co_await cloud->updatePassword(std::move(current), std::move(replacement));
    } catch (const platform::cloud::CloudException &e) {
        failure = passwordFailure(e.code());
    } catch (const std::exception &) {
        // The empty code matches no known case, so passwordFailure gives its general text.
        failure = passwordFailure(QString());
    }
    if (!self) co_return failure.isEmpty();
    self->_isChangingPassword = false;
    // An empty failure also clears the error. The form closes only on success, so a rejected
    // attempt leaves it open with the reason.
    self->_passwordError = failure;
    if (failure.isEmpty()) self->_showPasswordForm = false;
    emit self->passwordFormChanged();
    if (failure.isEmpty()) self->say(PasswordChanged);
    co_return failure.isEmpty();
}

// ---- linked e-mail

bool AccountSettingsController::isLinkingEmail() const { return _auth && _auth->isLinkingEmail(); }

// Reads _auth directly and not through auth(), so a mere property read neither creates the
// AuthController nor emits a signal from inside a getter.
QString AccountSettingsController::linkEmailError() const { return _auth ? _auth->linkEmailError() : QString(); }

bool AccountSettingsController::mailDelivered() const { return platform::cloud::CloudAuth::deliversMail(); }

void AccountSettingsController::setLinkEmail(const QString &text) {
    if (_linkEmail == text) return;
    _linkEmail = text;
    emit emailFormChanged();
}

void AccountSettingsController::setLinkPassword(const QString &text) {
    if (_linkPassword == text) return;
    _linkPassword = text;
    emit emailFormChanged();
}

// auth() comes before the early return so that the link signals are connected, and an error
// already held there can show, as soon as the form is asked for.
void AccountSettingsController::openEmailLinkForm() {
    auth();
    if (_showEmailLinkForm) return;
    _showEmailLinkForm = true;
    emit emailFormChanged();
}

void AccountSettingsController::clearLinkForm(bool close) {
    if (close) _showEmailLinkForm = false;
    _linkEmail.clear();
    _linkPassword.clear();
    emit emailFormChanged();
}

// The error lives in the AuthController, not in this form, so it is cleared there too; otherwise
// it would still show when the form opens again.
void AccountSettingsController::cancelEmailLinkForm() {
    clearLinkForm(true);
    auth()->setLinkEmailError(QString());
}

void AccountSettingsController::togglePasswordVisible() {
    _isPasswordVisible = !_isPasswordVisible;
    emit emailFormChanged();
}

void AccountSettingsController::submitEmailLink() {
    if (auth()->isLinkingEmail()) return;
    platform::fireAndForget(_submitEmailLink(), QStringLiteral("[account] link e-mail"));
}

QCoro::Task<bool> AccountSettingsController::_submitEmailLink() {
    QPointer self(this);
    // Both values are copied before the await, so typing during the request changes nothing.
    // Spaces around the address are cut; the password is taken exactly as typed, so one made of
    // spaces does not count as empty here.
    const QString email = _linkEmail.trimmed();
    const QString password = _linkPassword;
    AuthController *controller = auth();
    if (email.isEmpty() || password.isEmpty()) {
        controller->setLinkEmailError(FillBoth);
        co_return false;
    }
    const bool linked = co_await controller->linkEmailToAccount(email, password);
    if (!linked || !self) co_return false;
    self->clearLinkForm(true);
    co_return true;
}

void AccountSettingsController::resendVerification() {
    platform::fireAndForget(auth()->resendLinkVerification(), QStringLiteral("[account] resend"));
}

void AccountSettingsController::confirmVerified() {
    platform::fireAndForget(_confirmVerified(), QStringLiteral("[account] verified"));
}

QCoro::Task<bool> AccountSettingsController::_confirmVerified() {
    QPointer self(this);
    const bool verified = co_await auth()->checkLinkedEmailVerification();
    if (!verified) {
        // say() is a member and cannot be used here, as the controller may be gone after the
        // await. The toast is shown regardless; the signal goes out only while the object lives.
        platform::fireAndForget(ZqToast::show(NotYetVerified), QStringLiteral("[account] toast"));
        if (self) emit self->toast(NotYetVerified);
        co_return false;
    }
    if (self) emit self->accountChanged();
    co_return true;
}

// ---- storage

QString AccountSettingsController::stateKind() const {
    // Tested from worst to mildest, since usage past the quota may also have passed the soft
    // limit. Without usage the state is "accent".
    if (_usage && _usage->overQuota) return QStringLiteral("danger");
    if (_usage && _usage->softLimitReached) return QStringLiteral("warning");
    return QStringLiteral("accent");
}

QString AccountSettingsController::trashedText() const {
    if (!_usage || _usage->trashedBytes <= 0) return {};
    return _usage->formattedTrashed() + QStringLiteral(" in trash still counts toward your limit");
}

// Builds a fresh list on each read, one map per category in the order of the usage data. A key
// absent from the colour map falls back to the colour for its position.
QVariantList AccountSettingsController::categories() const {
    QVariantList out;
    if (!_usage) return out;
    const QHash<QString, QColor> colors = StorageCardRules::buildCategoryColorMap(_usage->categories, _usage->billedBytes);
    for (int i = 0; i < _usage->categories.size(); ++i) {
        const StorageCategory &c = _usage->categories.at(i);
        const double value = StorageCardRules::sectionValue(c.bytes, _usage->billedBytes);
        out << QVariantMap{{QStringLiteral("key"), c.key},
                           {QStringLiteral("label"), c.label() + QStringLiteral(" (") + StorageUsage::formatBytes(c.bytes) + u')'},
                           {QStringLiteral("color"), colors.value(c.key, StorageCardRules::colorFor(i))},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("title"), StorageCardRules::sectionTitle(value)}};
    }
    return out;
}

void AccountSettingsController::say(const QString &message) {
    emit toast(message);
    platform::fireAndForget(ZqToast::show(message), QStringLiteral("[account] toast"));
}

void AccountSettingsController::start() { loadStorage(); }

void AccountSettingsController::loadStorage() {
    platform::fireAndForget(_loadStorage(), QStringLiteral("[account] storage"));
}

QCoro::Task<> AccountSettingsController::_loadStorage() {
    QPointer self(this);
    // Only a load without earlier figures shows as loading; a refresh leaves them in view.
    _isLoadingStorage = !_usage.has_value();
    _storageError.reset();
    emit storageChanged();
    std::optional<StorageUsage> usage = co_await StorageUsageService::fetch();
    if (!self) co_return;
    _isLoadingStorage = false;
    if (usage) {
        _usage = std::move(usage);
        _storageError.reset();
    } else if (!_usage) {
        // A failed refresh keeps the earlier usage and reports no error; the message is set only
        // when there is nothing to show.
        _storageError = LoadFailed;
    }
    emit storageChanged();
}

QString AccountSettingsController::cleanupToast(const std::optional<StorageCleanupResult> &result) {
    if (!result || result->deletedCount < 0) return QStringLiteral("Cleanup failed. Please try again.");
    if (result->deletedCount == 0) return QStringLiteral("No temporary files to clean up");
    return QStringLiteral("Freed ") + result->formattedFreed() + QStringLiteral(" (") +
           platform::text::counted(result->deletedCount, u"file", u"files") + QStringLiteral(")");
}

void AccountSettingsController::cleanup() {
    if (_isCleaningUp) return;
    platform::fireAndForget(_performCleanup(), QStringLiteral("[account] clean-up"));
}

QCoro::Task<> AccountSettingsController::_performCleanup() {
    QPointer self(this);
    _isCleaningUp = true;
    emit storageChanged();
    const std::optional<StorageCleanupResult> result = co_await StorageUsageService::cleanup();
    if (!self) co_return;
    _isCleaningUp = false;
    emit storageChanged();
    say(cleanupToast(result));
    // With nothing deleted the clean-up has not changed the figures, so storage is fetched again
    // only after a real deletion.
    if (result && result->deletedCount > 0) loadStorage();
}

// ---- journal backup

void AccountSettingsController::setJournalBusy(bool busy) {
    if (_isJournalBusy == busy) return;
    _isJournalBusy = busy;
    emit journalBusyChanged();
}

// backupNote and backupNoteIsError have journalBusyChanged as their notify signal, so it must be
// emitted here although the busy flag did not move. Both members are set first, or QML would read
// a half-changed note.
void AccountSettingsController::noteBackup(const QString &message, bool error) {
    _backupNote = message;
    _backupNoteIsError = error;
    emit journalBusyChanged();
    say(message);
}

// Cancellation wins over count and path. With a path the text ends in it; without one, or with an
// empty one, it says only that the download finished.
QString AccountSettingsController::exportToast(const JournalBackupExportResult &r) {
    if (r.cancelled) return QStringLiteral("Download cancelled.");
    const QString count = platform::text::counted(r.entryCount, u"entry", u"entries");
    if (r.path && !r.path->isEmpty())
        return r.entryCount > 0 ? QStringLiteral("Downloaded journal JSON (") + count + QStringLiteral("). ") + *r.path
                                : QStringLiteral("Downloaded empty journal JSON (0 entries). ") + *r.path;
    return r.entryCount > 0 ? QStringLiteral("Journal JSON download finished (") + count + QStringLiteral(").")
                            : QStringLiteral("Journal JSON download finished (0 entries in local cache).");
}

// With restored 2 and skipped 1 the text is "Restored 2 entries to your journal. 1 entry could not
// be read and was skipped." Zero restored takes the plural form; zero skipped adds nothing. days
// has no effect on the text.
QString AccountSettingsController::restoreToast(int restored, int days, int skipped) {
    Q_UNUSED(days);
    QString text = restored == 1 ? QStringLiteral("Restored 1 entry to your journal.")
                                 : QStringLiteral("Restored %1 entries to your journal.").arg(restored);
    if (skipped == 1) text += QStringLiteral(" 1 entry could not be read and was skipped.");
    else if (skipped > 1) text += QStringLiteral(" %1 entries could not be read and were skipped.").arg(skipped);
    return text;
}

// True only when both accounts are known and differ. A file without a uid, or with an empty one,
// passes and is flagged as unknown in the confirmation instead; with nobody signed in the result
// is also false.
bool AccountSettingsController::otherAccount(const std::optional<QString> &fileUid, const std::optional<QString> &signedIn) {
    return fileUid && !fileUid->isEmpty() && signedIn && *fileUid != *signedIn;
}

void AccountSettingsController::exportJournal() {
    if (_isJournalBusy) return;
    platform::fireAndForget(_runJournalExport(), QStringLiteral("[account] export"));
}

QCoro::Task<> AccountSettingsController::_runJournalExport() {
    QPointer self(this);
    setJournalBusy(true);
    QString message;
    bool failed = false;
    // Kept apart from failed: a cancelled download gets a toast only and leaves the earlier
    // backupNote standing, while success and failure replace it.
    bool cancelled = false;
    try {
        const JournalBackupExportResult result = co_await JournalBackupService::exportJournalJsonDownload();
        message = exportToast(result);
        cancelled = result.cancelled;
    } catch (const std::exception &e) {
        message = QStringLiteral("Download failed: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self) co_return;
    setJournalBusy(false);
    if (cancelled) say(message);
    else noteBackup(message, failed);
}

void AccountSettingsController::importJournal() {
    if (_isJournalBusy) return;
    platform::fireAndForget(_runJournalImport(), QStringLiteral("[account] import"));
}

QCoro::Task<> AccountSettingsController::_runJournalImport() {
    QPointer self(this);
    setJournalBusy(true);
    std::optional<JournalBackupParseResult> picked;
    try {
        picked = co_await JournalBackupService::pickAndParseBackup();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        if (!self) co_return;
        say(QStringLiteral("Invalid JSON for upload: ") + error);
        setJournalBusy(false);
        co_return;
    }
    if (!self) co_return;
    // The busy flag covers picking and reading the file only. It is released while the person
    // decides, and _restore sets it again.
    setJournalBusy(false);
    if (!picked) co_return;
    if (otherAccount(picked->uid, signedInUid())) {
        say(QStringLiteral("This backup was created on a different account. Sign in with that account to restore it."));
        co_return;
    }
    // Both values must be read before picked is moved from.
    const int count = int(picked->entries.size());
    const bool unknown = !picked->uid || picked->uid->isEmpty();
    // Stored before the signal, because a directly connected handler may call answerRestore at
    // once, and that does nothing without a pending file.
    _pendingRestore = std::move(picked);
    emit restoreConfirmRequested(count, unknown);
}

void AccountSettingsController::answerRestore(bool restore, bool eraseFirst) {
    if (!_pendingRestore) return;
    if (!restore) {
        _pendingRestore.reset();
        return;
    }
    platform::fireAndForget(_restore(eraseFirst), QStringLiteral("[account] restore"));
}

QCoro::Task<> AccountSettingsController::_restore(bool eraseFirst) {
    QPointer self(this);
    // answerRestore has checked that a file is waiting, and the dereference relies on it. Moving
    // the file out and resetting before the first suspension means a second answer finds nothing
    // to restore twice.
    JournalBackupParseResult file = std::move(*_pendingRestore);
    _pendingRestore.reset();
    setJournalBusy(true);
    QString message;
    bool failed = false;
    try {
        const JournalBackupRestoreSummary summary =
            co_await StoragePrefs::restoreJournalFromBackup(eraseFirst, file.uid, std::move(file.entries));
        message = restoreToast(summary.importedCount, summary.dayDocumentCount, summary.skippedCount);
        // The journal lists the restored entries now, not after a restart.
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) co_await home->reloadEntries();
    } catch (const std::exception &e) {
        message = QStringLiteral("Restore failed: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self) co_return;
    setJournalBusy(false);
    noteBackup(message, failed);
}

// ---- deletion

void AccountSettingsController::deleteAccount() {
    if (_isDeleting) return;
    platform::fireAndForget(_performAccountDeletion(), QStringLiteral("[account] delete"));
}

QCoro::Task<> AccountSettingsController::_performAccountDeletion() {
    const AccountDeletion::Steps *steps = AccountDeletion::registered();
    if (!steps) {
        say(AccountDeletion::Failed + AccountDeletion::TryLater);
        co_return;
    }
    QPointer self(this);
    _isDeleting = true;
    emit deletingChanged();
    // run takes its own copy of the steps and reports failures in the outcome instead of throwing,
    // so no try block is needed and _isDeleting is reset on the failure path below.
    const AccountDeletion::Outcome outcome = co_await AccountDeletion::run(*steps);
    // On success only locals are used from here on, as the controller may already be destroyed.
    // steps is read again after the await, so the registered object must still exist then.
    if (outcome.deleted) {
        // The welcome screen replaces this page; the toast outlives it.
        platform::fireAndForget(ZqToast::show(outcome.toast), QStringLiteral("[account] toast"));
        if (steps->showWelcome) co_await steps->showWelcome();
        co_return;
    }
    if (!self) co_return;
    _isDeleting = false;
    emit deletingChanged();
    say(outcome.toast);
}

} // namespace qh
