/*
 * Holds the state behind the account page and shares it with QML through properties grouped by
 * notify signal. One emit makes the bindings of a whole group read again, so code that changes a
 * member must emit the signal of its group. Invokables start work without waiting for it to
 * finish; results come back through those signals, through toast or, for a backup upload, through
 * restoreConfirmRequested, which answerRestore then settles. The static functions touch no
 * instance state, so the texts and choices can be worked out without a controller.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/journal/journal_backup_service.h"
#include "services/storage/storage_cleanup_result.h"
#include "services/storage/storage_usage.h"

namespace qh {

namespace platform::cloud { struct CloudUser; }
class AuthController;

// The account page: how the person signs in, their storage use and its clean-up, the journal
// backup and restore, and the account's deletion.
class AccountSettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Login details
    Q_PROPERTY(QString loginMethod READ loginMethod NOTIFY accountChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY accountChanged)
    Q_PROPERTY(bool accountIdIsEmail READ accountIdIsEmail NOTIFY accountChanged)
    Q_PROPERTY(QString emailStatus READ emailStatus NOTIFY accountChanged)
    Q_PROPERTY(QString created READ created NOTIFY accountChanged)
    Q_PROPERTY(QString lastSignIn READ lastSignIn NOTIFY accountChanged)
    // Linked e-mail: "add", "verify" or "none", chosen anew from the current user.
    Q_PROPERTY(QString emailSection READ emailSection NOTIFY accountChanged)
    Q_PROPERTY(bool showEmailLinkForm READ showEmailLinkForm NOTIFY emailFormChanged)
    Q_PROPERTY(QString linkEmail READ linkEmail WRITE setLinkEmail NOTIFY emailFormChanged)
    Q_PROPERTY(QString linkPassword READ linkPassword WRITE setLinkPassword NOTIFY emailFormChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible NOTIFY emailFormChanged)
    Q_PROPERTY(bool isLinkingEmail READ isLinkingEmail NOTIFY linkStateChanged)
    Q_PROPERTY(QString linkEmailError READ linkEmailError NOTIFY linkStateChanged)
    // Whether a verification mail can reach anyone from this computer.
    Q_PROPERTY(bool mailDelivered READ mailDelivered CONSTANT)
    // The note under the sign-in details, and the password change of an e-mail account.
    Q_PROPERTY(QString loginNote READ loginNote NOTIFY accountChanged)
    Q_PROPERTY(bool canChangePassword READ canChangePassword NOTIFY accountChanged)
    Q_PROPERTY(bool showPasswordForm READ showPasswordForm NOTIFY passwordFormChanged)
    Q_PROPERTY(bool isChangingPassword READ isChangingPassword NOTIFY passwordFormChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordFormChanged)
    // Storage
    Q_PROPERTY(bool isLoadingStorage READ isLoadingStorage NOTIFY storageChanged)
    Q_PROPERTY(QString storageError READ storageError NOTIFY storageChanged)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY storageChanged)
    Q_PROPERTY(bool hasCategories READ hasCategories NOTIFY storageChanged)
    Q_PROPERTY(bool hasQuota READ hasQuota NOTIFY storageChanged)
    Q_PROPERTY(QString usedText READ usedText NOTIFY storageChanged)
    Q_PROPERTY(QString quotaText READ quotaText NOTIFY storageChanged)
    Q_PROPERTY(QString freeText READ freeText NOTIFY storageChanged)
    Q_PROPERTY(double barFraction READ barFraction NOTIFY storageChanged)
    Q_PROPERTY(QString stateKind READ stateKind NOTIFY storageChanged)
    Q_PROPERTY(QString storageMessage READ storageMessage NOTIFY storageChanged)
    Q_PROPERTY(QString trashedText READ trashedText NOTIFY storageChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY storageChanged)
    Q_PROPERTY(bool isCleaningUp READ isCleaningUp NOTIFY storageChanged)
    // Backup and deletion
    Q_PROPERTY(bool isJournalBusy READ isJournalBusy NOTIFY journalBusyChanged)
    // What the last download or upload did, kept on the card: a toast can sit behind a sheet.
    Q_PROPERTY(QString backupNote READ backupNote NOTIFY journalBusyChanged)
    Q_PROPERTY(bool backupNoteIsError READ backupNoteIsError NOTIFY journalBusyChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY deletingChanged)
public:
    explicit AccountSettingsController(QObject *parent = nullptr);
    ~AccountSettingsController() override;

    static inline const QString NotAvailable = QStringLiteral("Not available");
    static inline const QString LoadFailed = QStringLiteral("Unable to load storage data");

    // The sign-in method text for provider ids, in their order.
    static QString methodFor(const QStringList &providerIds);
    static QString providerLabel(const QString &providerId);
    static QString identifierOf(const platform::cloud::CloudUser *user);
    static QString emailStatusOf(const platform::cloud::CloudUser *user);
    // "verify" only where a verification mail can arrive: without mail there is no step to take.
    static QString emailSectionOf(const platform::cloud::CloudUser *user, bool mailDelivered);
    static QString loginNoteOf(const platform::cloud::CloudUser *user);
    // What a failed password change says, by the auth code.
    static QString passwordFailure(const QString &code);
    static inline const QString PasswordChanged = QStringLiteral("Password changed");
    static inline const QString FillBoth = QStringLiteral("Please fill in both fields");
    static inline const QString NotYetVerified = QStringLiteral("Email not yet verified. Please check your inbox.");
    // "MMM d, yyyy" in English, or "Not available".
    static QString formatDate(std::optional<qint64> millis);
    // The toast after a download.
    static QString exportToast(const JournalBackupExportResult &result);
    static QString restoreToast(int restored, int days, int skipped);
    static QString cleanupToast(const std::optional<StorageCleanupResult> &result);
    // Whether a backup recorded by another account must be refused before asking.
    static bool otherAccount(const std::optional<QString> &fileUid, const std::optional<QString> &signedInUid);

    QString loginMethod() const;
    QString accountId() const;
    // A phone number and NotAvailable hold no '@', so this one character tells an address from the
    // other values accountId can give.
    bool accountIdIsEmail() const { return accountId().contains(u'@'); }
    QString emailStatus() const;
    QString created() const;
    QString lastSignIn() const;
    QString emailSection() const;
    bool showEmailLinkForm() const { return _showEmailLinkForm; }
    QString linkEmail() const { return _linkEmail; }
    void setLinkEmail(const QString &text);
    QString linkPassword() const { return _linkPassword; }
    void setLinkPassword(const QString &text);
    bool isPasswordVisible() const { return _isPasswordVisible; }
    bool isLinkingEmail() const;
    QString linkEmailError() const;
    bool mailDelivered() const;
    QString loginNote() const;
    bool canChangePassword() const;
    bool showPasswordForm() const { return _showPasswordForm; }
    bool isChangingPassword() const { return _isChangingPassword; }
    QString passwordError() const { return _passwordError; }

    bool isLoadingStorage() const { return _isLoadingStorage; }
    QString storageError() const { return _storageError.value_or(QString()); }
    bool hasUsage() const { return _usage.has_value(); }
    bool hasCategories() const { return _usage && !_usage->categories.isEmpty(); }
    // A quota below one byte counts as no quota, so 0 gives false here while quotaText still
    // formats it.
    bool hasQuota() const { return _usage && _usage->quotaBytes >= 1; }
    // The text getters for storage answer with an empty string until the first successful fetch,
    // so QML can bind to them before start has run.
    QString usedText() const { return _usage ? _usage->formattedUsed() : QString(); }
    QString quotaText() const { return _usage ? StorageUsage::formatBytes(_usage->quotaBytes) : QString(); }
    QString freeText() const { return _usage ? _usage->formattedAvailable() : QString(); }
    double barFraction() const { return _usage ? _usage->barFraction() : 0.0; }
    // "danger", "warning" or "accent".
    QString stateKind() const;
    QString storageMessage() const { return _usage ? _usage->message : QString(); }
    QString trashedText() const;
    QVariantList categories() const;
    bool isCleaningUp() const { return _isCleaningUp; }
    bool isJournalBusy() const { return _isJournalBusy; }
    QString backupNote() const { return _backupNote; }
    bool backupNoteIsError() const { return _backupNoteIsError; }
    bool isDeleting() const { return _isDeleting; }

    // Only loads the storage; the sign-in details need no start, as their getters read the current
    // user directly.
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadStorage();
    Q_INVOKABLE void cleanup();
    // Export and import share one busy flag, so either call is dropped, not queued, while the
    // other runs.
    Q_INVOKABLE void exportJournal();
    Q_INVOKABLE void importJournal();
    // The answer of the restore confirmation.
    Q_INVOKABLE void answerRestore(bool restore, bool eraseFirst);
    Q_INVOKABLE void deleteAccount();
    Q_INVOKABLE void openEmailLinkForm();
    Q_INVOKABLE void cancelEmailLinkForm();
    Q_INVOKABLE void togglePasswordVisible();
    Q_INVOKABLE void submitEmailLink();
    Q_INVOKABLE void resendVerification();
    Q_INVOKABLE void confirmVerified();
    Q_INVOKABLE void openPasswordForm();
    Q_INVOKABLE void cancelPasswordForm();
    Q_INVOKABLE void changePassword(const QString &current, const QString &replacement, const QString &repeated);

    // These do the work behind the invokables. The busy checks sit in the invokables, not here, so
    // calling _performCleanup, _runJournalExport, _runJournalImport, _changePassword or
    // _performAccountDeletion directly can start a second run beside the first.
    QCoro::Task<> _loadStorage();
    QCoro::Task<> _performCleanup();
    QCoro::Task<> _runJournalExport();
    QCoro::Task<> _runJournalImport();
    QCoro::Task<> _restore(bool eraseFirst);
    QCoro::Task<> _performAccountDeletion();
    QCoro::Task<bool> _submitEmailLink();
    QCoro::Task<bool> _confirmVerified();
    // Takes its strings by value because it still uses them after changePassword may have
    // returned. True means the password was changed.
    QCoro::Task<bool> _changePassword(QString current, QString replacement, QString repeated);

signals:
    // Also emitted after a confirmed verification, since the user's verified flag feeds
    // emailStatus and emailSection.
    void accountChanged();
    void storageChanged();
    // Announces the backup note as well as the busy flag, so it can fire while isJournalBusy stays
    // the same.
    void journalBusyChanged();
    void deletingChanged();
    void emailFormChanged();
    // Forwarded from the AuthController, and also emitted when auth() connects to it, because the
    // two getters answer false and empty before that.
    void linkStateChanged();
    void passwordFormChanged();
    // The confirmation of an upload: the number of entries and whether the file names no account.
    void restoreConfirmRequested(int entryCount, bool unknownAccount);
    // Sent beside the toast that ZqToast shows. The message of a successful deletion goes to
    // ZqToast alone, as the page is being replaced.
    void toast(const QString &message);

private:
    void setJournalBusy(bool busy);
    void noteBackup(const QString &message, bool error);
    // Uses this object, so a coroutine may call it after an await only once it has checked that
    // the controller still exists.
    void say(const QString &message);
    AuthController *auth();
    void clearLinkForm(bool close);

    // The last usage fetched with success. A failed refresh leaves it, and its presence decides
    // whether a load counts as loading and whether a failure sets _storageError.
    std::optional<StorageUsage> _usage;
    // Starts true so that the page reads as loading, not as empty, before the first fetch.
    bool _isLoadingStorage = true;
    std::optional<QString> _storageError;
    bool _isCleaningUp = false;
    bool _isJournalBusy = false;
    QString _backupNote;
    bool _backupNoteIsError = false;
    // Reset only when a deletion fails; after success the welcome screen takes over and the flag
    // stays set.
    bool _isDeleting = false;
    // Waits here between restoreConfirmRequested and the answer. Picking another acceptable file
    // in that time replaces it; a refusal drops it and _restore moves it out.
    std::optional<JournalBackupParseResult> _pendingRestore;
    bool _showEmailLinkForm = false;
    QString _linkEmail;
    // Holds the typed password until clearLinkForm empties it on cancel or after a successful
    // link.
    QString _linkPassword;
    bool _isPasswordVisible = false;
    bool _showPasswordForm = false;
    bool _isChangingPassword = false;
    // Empty means no error. Opening or cancelling the form clears it, as does the start of a
    // request.
    QString _passwordError;
    // Null until auth() is first called, and again if the AuthController is destroyed; this class
    // does not own it.
    QPointer<AuthController> _auth;
};

} // namespace qh
