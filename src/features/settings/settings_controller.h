#pragma once
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <qcorotask.h>

#include "platform/async/result_slot.h"
#include "platform/async/subscription.h"

namespace qh {

class JournalPrivacyService;

// The settings page: the posting review and journal switches, the legal links and the
// sign-out. Colours and brightness are set on the theme service directly.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool postReviewRequired READ postReviewRequired NOTIFY changed)
    // On only while the lock can ask for something here: without a login password it protects
    // nothing on this computer, whatever the account's setting says.
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY changed)
    Q_PROPERTY(bool lockAvailable READ lockAvailable NOTIFY changed)
    // The health row is listed only where this computer has a health store to read.
    Q_PROPERTY(bool healthListed READ healthListed CONSTANT)
    Q_PROPERTY(bool revealHidden READ revealHidden NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
    // The journal lock's row: what it does, or why it cannot ask for anything here.
    Q_PROPERTY(QString lockJournalSubtitle READ lockJournalSubtitle NOTIFY changed)
    // The sign-out's wait line: while the last changes go to the server.
    Q_PROPERTY(QString signOutText READ signOutText NOTIFY changed)
    // Changes the sign-out could not send in time (0: no question open), and the question.
    Q_PROPERTY(int unsentWaiting READ unsentWaiting NOTIFY changed)
    Q_PROPERTY(QString unsentQuestion READ unsentQuestion NOTIFY changed)
    // The log-out sheet's words: how many changes still wait to reach the account, before the
    // person confirms.
    Q_PROPERTY(QString logoutText READ logoutText NOTIFY changed)
    // No watch pairs with this computer: the watch-face row stays hidden.
    Q_PROPERTY(bool watchFaceAvailable READ watchFaceAvailable CONSTANT)
public:
    explicit SettingsController(QObject *parent = nullptr);
    ~SettingsController() override;

    static inline const QString ReviewOn = QStringLiteral("Professional review is ON before publishing.");
    static inline const QString ReviewOff = QStringLiteral("Professional review is OFF. Publishing can proceed directly.");
    static inline const QString CouldNotLaunch = QStringLiteral("Could not launch ");
    static inline const QString OpenedInBrowser = QStringLiteral("Opened in your browser: ");
    static inline const QString LockJournalText = QStringLiteral("Blur entries and ask for your screen lock to open them");
    static inline const QString NoLoginPassword =
        QStringLiteral("Your account on this computer has no login password, so the lock cannot ask for one. Set a password to use it.");

    static inline const QString SendingLastChanges = QStringLiteral("Sending your last changes…");
    // The question when changes could not reach the server before a log-out.
    static QString unsentQuestionFor(int waiting);
    static inline const QString JournalsSaved =
        QStringLiteral("Your journals are saved to your account, ready for the next time you log in.");
    // The log-out sheet's words with `waiting` changes not yet acknowledged by the server.
    static QString logoutTextFor(int waiting);

    // Brightness chips in display order (dark, system, light) as theme-service indices.
    Q_INVOKABLE static QList<int> brightnessOrder();
    // The product website's page for a path ("/privacy", "/terms").
    Q_INVOKABLE static QUrl websitePage(const QString &path);

    bool postReviewRequired() const { return _postReview; }
    bool lockEnabled() const;
    bool lockAvailable() const;
    bool healthListed() const;
    bool revealHidden() const;
    QString lockJournalSubtitle() const;
    bool signingOut() const { return _signingOut; }
    QString signOutText() const { return _sendingUnsent ? SendingLastChanges : QString(); }
    int unsentWaiting() const { return _unsentWaiting; }
    QString logoutText() const { return logoutTextFor(_unsentNow); }
    QString unsentQuestion() const { return _unsentWaiting > 0 ? unsentQuestionFor(_unsentWaiting) : QString(); }
    // The person's answer to the question: wait again, or keep the changes on this computer.
    Q_INVOKABLE void answerUnsent(bool keepWaiting);

    Q_INVOKABLE void start();
    Q_INVOKABLE void setPostReview(bool required);
    Q_INVOKABLE void setLockEnabled(bool enabled);
    Q_INVOKABLE void setRevealHidden(bool reveal);
    Q_INVOKABLE void openLink(const QString &path);
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void addWatchFace();
    bool watchFaceAvailable() const { return false; }

    QCoro::Task<> _loadPostReview();
    QCoro::Task<> _setPostReview(bool required);
    QCoro::Task<> _signOut();

signals:
    void changed();
    void signOutFinished(bool ok);

private:
    static QCoro::Task<int> sendingUnsent(QPointer<SettingsController> self, std::function<QCoro::Task<int>()> send);
    static QCoro::Task<bool> askAboutUnsent(QPointer<SettingsController> self, int waiting);

    bool _postReview = true;
    bool _signingOut = false;
    bool _sendingUnsent = false;
    int _unsentWaiting = 0;
    int _unsentNow = 0;  // the database's queue of unsent writes, as it last told
    platform::Subscription _unsentWatch;
    std::shared_ptr<platform::ResultSlot<bool>> _unsentAnswer;
};

} // namespace qh
