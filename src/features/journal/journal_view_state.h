#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>
#include <qcorotask.h>

#include "platform/json.h"

namespace qh {

class HomeController;
class JournalAttachments;
class JournalSubmitPath;

// The phone-layout journal screen as a whole: which inner tab shows, the bars that follow the
// scroll, the composer (its focus rule, its send button, its capitals), the avatar button and
// the side menu's destinations. The composer's text lives in the home controller, so it
// outlives the screen.
class JournalViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Given by the opener: the inner tab to open (absent: the one saved last), and whether to
    // open on the composer.
    Q_PROPERTY(QVariant initialTab READ initialTab WRITE setInitialTab NOTIFY changed)
    Q_PROPERTY(bool focusComposerOnOpen READ focusComposerOnOpen WRITE setFocusComposerOnOpen NOTIFY changed)
    Q_PROPERTY(QObject *attachments READ attachments WRITE setAttachments NOTIFY changed)
    Q_PROPERTY(QObject *submitPath READ submitPath WRITE setSubmitPath NOTIFY changed)

    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(double bottomBarOpacity READ bottomBarOpacity NOTIFY changed)
    Q_PROPERTY(bool topBarShown READ topBarShown NOTIFY changed)
    Q_PROPERTY(bool composerFocusable READ composerFocusable NOTIFY changed)
    Q_PROPERTY(QString composerText READ composerText NOTIFY homeChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY homeChanged)
    // "stop", "send" or "mic".
    Q_PROPERTY(QString sendSymbol READ sendSymbol NOTIFY homeChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(bool avatarLoading READ avatarLoading NOTIFY changed)
public:
    explicit JournalViewState(QObject *parent = nullptr);
    ~JournalViewState() override;

    static constexpr auto FocusDelay = std::chrono::milliseconds(300);

    QVariant initialTab() const { return _initialTab; }
    void setInitialTab(const QVariant &tab);
    bool focusComposerOnOpen() const { return _focusOnOpen; }
    void setFocusComposerOnOpen(bool focus);
    QObject *attachments() const;
    void setAttachments(QObject *attachments);
    QObject *submitPath() const;
    void setSubmitPath(QObject *path);

    int currentTab() const { return _tab; }
    double bottomBarOpacity() const { return _bottomBarOpacity; }
    bool topBarShown() const { return _topBarShown; }
    bool composerFocusable() const { return _composerFocusable; }
    QString composerText() const;
    bool recording() const;
    QString sendSymbol() const;
    QString avatarUrl() const;
    bool avatarLoading() const { return _avatarLoading; }

    // The screen is built: saves it as the last screen, opens the tab, loads the avatar and
    // starts listening to tab requests and avatar changes.
    Q_INVOKABLE void start();
    // The tabs settled on `index` (after a tap, a request or a swipe).
    Q_INVOKABLE void tabSettled(int index);
    // An animated tab change starts (tap, side menu, request): bars back, composer unfocused.
    Q_INVOKABLE void selectTab(int index);
    // The content moved by dy (positive: towards its end) under the person's scroll.
    Q_INVOKABLE void userScrolled(double dy);
    // The composer's text as typed, with the caret's offset.
    Q_INVOKABLE void composerEdited(const QString &text, int cursor);
    // Where dictated words go.
    Q_INVOKABLE void composerCursor(int cursor);
    Q_INVOKABLE void composerTapped();
    Q_INVOKABLE void takeFocusAway();
    Q_INVOKABLE void sendTapped();
    QCoro::Task<> _send();
    // Hands the composer's text (trimmed or as it stands) and the attached media to the submit
    // path and clears them; false when the text is blank and nothing was sent.
    bool sendComposer(bool trim);
    Q_INVOKABLE void menuSelected(const QString &item);
    Q_INVOKABLE void openAvatars();
    QCoro::Task<> _loadCurrentAvatar();
    // The theme or the window changed: the composer lets go when the journal is in front.
    Q_INVOKABLE void dependenciesChanged();
    void _onJournalTabRequested();

    // --- The screen's rules, each on its own ---
    static int clampTab(int tab) { return tab < 0 ? 0 : tab > 1 ? 1 : tab; }
    static int initialTabFor(const QVariant &requested, int saved);
    // Each sentence after ". " starts with a capital.
    static QString capitalizeText(const QString &text);
    static QString sendSymbolFor(bool dictating, const QString &text);
    // The route a side-menu item pushes; empty for "feed" (the Feed tab, no push).
    static QString menuRoute(const QString &item);

signals:
    void changed();
    void homeChanged();
    // The view animates its tabs to `index`.
    void tabRequested(int index);
    // The view focuses the composer (it is focusable by now).
    void focusComposer();
    // The view drops every focus it holds.
    void unfocusRequested();
    // The composer's text was rewritten: put the caret back at `cursor`.
    void composerRewritten(int cursor);
    // Dictated words came in: the composer shows its end.
    void composerScrollToEnd();

private:
    // The registered home controller, found again when it was replaced.
    HomeController *home() const;
    void attachHome() const;
    // A change of the screen's own state: the composer lets go afterwards.
    void ownStateChanged();
    void requestComposerFocus();

    QVariant _initialTab;
    bool _focusOnOpen = false;
    bool _started = false;
    int _tab = 0;
    double _bottomBarOpacity = 1;
    bool _topBarShown = true;
    bool _composerFocusable = false;
    std::optional<Json> _avatar;
    bool _avatarLoading = true;
    std::uint64_t _avatarGeneration = 0;
    bool _sending = false;
    QPointer<JournalAttachments> _attachments;
    QPointer<JournalSubmitPath> _submitPath;
    mutable QPointer<QObject> _homeObject;
    mutable QMetaObject::Connection _homeUpdates;
    mutable QMetaObject::Connection _homeText;
    mutable QMetaObject::Connection _homeAvatar;
    mutable QMetaObject::Connection _homeScroll;
    QMetaObject::Connection _attachmentChanges;
};

} // namespace qh
