#pragma once
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include "platform/json.h"
#include <QtQml/qqmlregistration.h>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Which browser this computer posts with, as the posting browser itself tells it: BrowserOS when
// it is set up as an MCP app (registered here by itself once installed), turned off, or else
// the app's own Chromium-family window; getting BrowserOS, noticing its install and turning it
// on; with BrowserOS, whether each of the person's avatars has a profile of its own.
class PostingBrowserCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool offerGet READ offerGet NOTIFY changed)
    Q_PROPERTY(bool offerSignIn READ offerSignIn NOTIFY changed)
    Q_PROPERTY(bool offerTurnOn READ offerTurnOn NOTIFY changed)
    Q_PROPERTY(QStringList busyKeys READ busyKeys NOTIFY changed)
    Q_PROPERTY(QVariantList avatarRows READ avatarRows NOTIFY changed)
    Q_PROPERTY(QString avatarNote READ avatarNoteText CONSTANT)
public:
    explicit PostingBrowserCardState(QObject *parent = nullptr);

    struct Browser {
        QString kind;  // "browseros", "browseros-off" or "chrome"
        QString label;
    };

    bool loaded() const { return _loaded; }
    QString sentence() const { return sentenceOf(_loaded, _browser, _waitingForInstall); }
    bool installed() const { return _installed; }
    bool waitingForInstall() const { return _waitingForInstall; }
    // "Get BrowserOS" is offered once loaded, while BrowserOS is not installed.
    bool offerGet() const { return _loaded && !_installed && !(_browser && _browser->kind.startsWith(QLatin1String("browseros"))); }
    bool working() const { return _browser && (_browser->kind == QLatin1String("browseros") || _browser->kind == QLatin1String("chrome")); }

    Q_INVOKABLE void load();
    QCoro::Task<> _load();
    // Opens the download page and watches for the install.
    Q_INVOKABLE void getBrowserOs();
    // "Sign in to your accounts": the platforms' sign-in pages in the posting browser.
    Q_INVOKABLE void signIn();
    // "Turn on BrowserOS": registers or enables it as this application's MCP app, then looks again.
    Q_INVOKABLE void turnOn();
    QCoro::Task<> _turnOn();
    static bool offersTurnOn(const std::optional<Browser> &browser) { return browser && browser->kind == QLatin1String("browseros-off"); }
    bool offerTurnOn() const { return _loaded && !isBusy(QStringLiteral("on")) && offersTurnOn(_browser); }
    QCoro::Task<> _signIn(QString avatar);
    bool offerSignIn() const { return _loaded && _browser && (_browser->kind == QLatin1String("chrome") || _browser->kind == QLatin1String("browseros")); }
    // Each running action marks its own button ("signin", "signin:" + avatar, "add:" + avatar, "on")
    // and clears only its own mark, so two at once both read "Opening...".
    QStringList busyKeys() const { return QStringList(_busyKeys.cbegin(), _busyKeys.cend()); }
    Q_INVOKABLE bool isBusy(const QString &key) const { return _busyKeys.contains(key); }
    // Every 4 s while BrowserOS is missing: once it is there, load again.
    void _watchForChanges();
    void _watchTick();

    // Per-avatar "Sign in" (in the avatar's own profile) and "Add profile".
    Q_INVOKABLE void signInAvatar(const QString &name);
    Q_INVOKABLE void addProfile(const QString &name);
    QCoro::Task<> _addProfile(QString name);
    // The avatars' names, trimmed, blank ones left out, sorted ignoring case; then the
    // profiles BrowserOS lists.
    QCoro::Task<> _loadAvatars();
    const QStringList &avatarNames() const { return _avatarNames; }
    // Shown only with BrowserOS posting, its profiles listed and at least one avatar: each row
    // {name, line, button ("signin", "add" or ""), busy}.
    QVariantList avatarRows() const;
    static QVariantList avatarRowsOf(const QStringList &avatars, const QSet<QString> &profiles, const QSet<QString> &busyKeys);
    static QString avatarNote() { return QStringLiteral("Each avatar posts from its own BrowserOS profile, named after it."); }
    QString avatarNoteText() const { return avatarNote(); }

    static QString downloadPage();
    // Seams: whether BrowserOS is installed, and opening a page (false when nothing opened).
    std::function<bool()> isInstalled;
    std::function<bool(const QUrl &)> openPage;
    std::function<QCoro::Task<Json>(QString avatar)> openSignInPages;
    // BrowserOS's profile names (none when they cannot be listed), making one, and the names of
    // the signed-in person's avatars (none when they cannot be read).
    std::function<QCoro::Task<std::optional<QSet<QString>>>()> listProfiles;
    std::function<QCoro::Task<Json>(QString name)> createProfile;
    std::function<QCoro::Task<std::optional<QStringList>>()> readAvatarNames;

    static QString sentenceOf(bool loaded, const std::optional<Browser> &browser, bool waitingForInstall);
    // "Google Chrome" for google-chrome, and so on; "" for no program.
    static QString labelOfProgram(const QString &program);

signals:
    void changed();
    void message(const QString &text);

private:
    bool _loaded = false;
    bool _installed = false;
    bool _waitingForInstall = false;
    QSet<QString> _busyKeys;
    std::optional<Browser> _browser;
    QStringList _avatarNames;
    std::optional<QSet<QString>> _profileNames;
    QTimer _watchTimer;
};

} // namespace qh
