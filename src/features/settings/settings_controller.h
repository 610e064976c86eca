#pragma once
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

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
    Q_PROPERTY(bool revealHidden READ revealHidden NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
    // The journal lock's row: what it does, or why it cannot ask for anything here.
    Q_PROPERTY(QString lockJournalSubtitle READ lockJournalSubtitle NOTIFY changed)
    // No watch pairs with this computer: the watch-face row stays hidden.
    Q_PROPERTY(bool watchFaceAvailable READ watchFaceAvailable CONSTANT)
public:
    explicit SettingsController(QObject *parent = nullptr);

    static inline const QString ReviewOn = QStringLiteral("Professional review is ON before publishing.");
    static inline const QString ReviewOff = QStringLiteral("Professional review is OFF. Publishing can proceed directly.");
    static inline const QString CouldNotLaunch = QStringLiteral("Could not launch ");
    static inline const QString OpenedInBrowser = QStringLiteral("Opened in your browser: ");
    static inline const QString LockJournalText = QStringLiteral("Blur entries and ask for your screen lock to open them");
    static inline const QString NoLoginPassword =
        QStringLiteral("Your account on this computer has no login password, so the lock cannot ask for one. Set a password to use it.");

    // Brightness chips in display order (dark, system, light) as theme-service indices.
    Q_INVOKABLE static QList<int> brightnessOrder();
    // The product website's page for a path ("/privacy", "/terms").
    Q_INVOKABLE static QUrl websitePage(const QString &path);

    bool postReviewRequired() const { return _postReview; }
    bool lockEnabled() const;
    bool lockAvailable() const;
    bool revealHidden() const;
    QString lockJournalSubtitle() const;
    bool signingOut() const { return _signingOut; }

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
    bool _postReview = true;
    bool _signingOut = false;
};

} // namespace qh
