/*
 * Holds the state of the journal screen: the view calls in with taps, scrolls and edits, and
 * signals tell it to redraw, animate its tabs or move focus. A tab change takes two steps, since
 * selectTab only asks with tabRequested and tabSettled records the result. Text and dictation stay
 * in the home controller, which home() looks up again once it is closed or gone. Changes that go
 * through ownStateChanged also unfocus the composer. The initial tab and the focus setting are
 * read once, by start(), so they must be set before it.
 */
#include "features/journal/journal_view_state.h"

#include <QDebug>
#include <QHash>

#include "base/state/app_state_service.h"
#include "base/state/journal_tab_request.h"
#include "base/state/main_tab_shell.h"
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "features/journal/journal_attachments.h"
#include "features/journal/journal_submit_path.h"
#include "features/music/side_menu_routing.h"
#include "features/journal/question_suggestion_chat_controller.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
void viewLog(const QString &line) { qDebug().noquote() << "[JournalView]" << line; }
} // namespace

JournalViewState::JournalViewState(QObject *parent) : QObject(parent) {
    // The order matters: making this controller ensures that a home controller is registered, so
    // attachHome at the end has one to find.
    QuestionSuggestionChatController::ensureRegistered();
    // The mini-player and the feed's cards need one; an existing one stays.
    MusicLibraryController::getOrCreate();
    attachHome();
}

JournalViewState::~JournalViewState() {
    disconnect(_homeUpdates);
    disconnect(_homeText);
    disconnect(_homeAvatar);
    disconnect(_homeScroll);
}

HomeController *JournalViewState::home() const {
    attachHome();
    return static_cast<HomeController *>(_homeObject.data());
}

// Keeps the current controller while it is open. Otherwise the four old connections go first, so
// no signal is connected twice even if the lookup returns the same object. With none registered
// the pointer stays null, and the next home() tries again.
void JournalViewState::attachHome() const {
    auto *current = static_cast<HomeController *>(_homeObject.data());
    if (current && !current->isClosed()) return;
    disconnect(_homeUpdates);
    disconnect(_homeText);
    disconnect(_homeAvatar);
    disconnect(_homeScroll);
    HomeController *found = platform::Registry::instance().tryFind<HomeController>().get();
    _homeObject = found;
    if (!found) return;
    auto *self = const_cast<JournalViewState *>(this);
    _homeUpdates = connect(found, &HomeController::updated, self, &JournalViewState::homeChanged);
    _homeText = connect(found, &HomeController::journalTextChanged, self, &JournalViewState::homeChanged);
    _homeScroll = connect(found, &HomeController::journalScrollToEndRequested, self, &JournalViewState::composerScrollToEnd);
    _homeAvatar = connect(found, &HomeController::avatarVersionChanged, self, [self] {
        platform::fireAndForget(self->_loadCurrentAvatar(), QStringLiteral("[JournalView] avatar"));
    });
}

void JournalViewState::setInitialTab(const QVariant &tab) {
    _initialTab = tab;
    emit changed();
}

void JournalViewState::setFocusComposerOnOpen(bool focus) {
    if (focus == _focusOnOpen) return;
    _focusOnOpen = focus;
    emit changed();
}

QObject *JournalViewState::attachments() const { return _attachments.data(); }

// An object of another type casts to null and leaves the screen without attachments. The old
// connection goes first, or the old object's changes would still unfocus the composer.
void JournalViewState::setAttachments(QObject *attachments) {
    disconnect(_attachmentChanges);
    _attachments = qobject_cast<JournalAttachments *>(attachments);
    if (_attachments)
        _attachmentChanges = connect(_attachments.data(), &JournalAttachments::changed, this, &JournalViewState::ownStateChanged);
    emit changed();
}

QObject *JournalViewState::submitPath() const { return _submitPath.data(); }

void JournalViewState::setSubmitPath(QObject *path) {
    _submitPath = qobject_cast<JournalSubmitPath *>(path);
    emit changed();
}

QString JournalViewState::composerText() const { return home() ? home()->journalText() : QString(); }
bool JournalViewState::recording() const { return home() && home()->isRecording(); }
QString JournalViewState::sendSymbol() const { return sendSymbolFor(recording(), composerText()); }

QString JournalViewState::avatarUrl() const {
    if (!_avatar || !_avatar->is_object()) return {};
    const auto it = _avatar->find("imageUrl");
    if (it == _avatar->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

// A request that is invalid, null or not a number leaves ok false, and the saved tab is used. The
// result is clamped: a request of 5 opens tab 1, and "abc" with 0 saved opens tab 0.
int JournalViewState::initialTabFor(const QVariant &requested, int saved) {
    bool ok = false;
    const int tab = requested.isValid() && !requested.isNull() ? requested.toInt(&ok) : 0;
    return clampTab(ok ? tab : saved);
}

// "hello. world" becomes "Hello. World", while "a.b" has no space to split on and becomes "A.b".
// One QChar replaces one QChar, so the length stays the same and a caret offset into the typed
// text still fits.
QString JournalViewState::capitalizeText(const QString &text) {
    if (text.isEmpty()) return text;
    QStringList pieces = text.split(QStringLiteral(". "));
    for (QString &piece : pieces)
        if (!piece.isEmpty()) piece[0] = piece[0].toUpper();
    return pieces.join(QStringLiteral(". "));
}

QString JournalViewState::sendSymbolFor(bool dictating, const QString &text) {
    if (dictating) return QStringLiteral("stop");
    return text.trimmed().isEmpty() ? QStringLiteral("mic") : QStringLiteral("send");
}

QString JournalViewState::menuRoute(const QString &item) { return SideMenuRouting::routeOf(item); }

void JournalViewState::start() {
    if (_started) return;
    _started = true;
    AppStateService::saveLastScreen(QStringLiteral("journal"));
    if (HomeController *h = home()) h->setShowcaseValue();
    _tab = initialTabFor(_initialTab, AppStateService::state().journalInnerTab);
    connect(&journalTabRequest(), &JournalTabRequest::valueChanged, this, &JournalViewState::_onJournalTabRequested);
    emit changed();
    platform::fireAndForget(_loadCurrentAvatar(), QStringLiteral("[JournalView] avatar"));
    // selectTab unfocuses the composer, and so does tabSettled(0) when the tabs arrive, so focus
    // is requested last and granted after a delay.
    if (_focusOnOpen) {
        if (_tab != 0) selectTab(0);
        requestComposerFocus();
    }
}

// Besides start(), the one place where _tab changes. The tab is saved even when it is the same as
// before.
void JournalViewState::tabSettled(int index) {
    const int tab = clampTab(index);
    AppStateService::saveJournalTab(tab);
    if (tab != _tab) {
        _tab = tab;
        emit changed();
    }
    if (tab == 0) takeFocusAway();
}

// _tab keeps its old value until tabSettled. Hidden bars come back even when the tab is already
// the current one, though no tabRequested follows then.
void JournalViewState::selectTab(int index) {
    const int tab = clampTab(index);
    if (_bottomBarOpacity != 1 || !_topBarShown) {
        _bottomBarOpacity = 1;
        _topBarShown = true;
        emit changed();
    }
    takeFocusAway();
    if (tab != _tab) emit tabRequested(tab);
}

void JournalViewState::userScrolled(double dy) {
    // A zero movement would otherwise give an opacity of 1 together with a hidden top bar.
    if (dy == 0) return;
    const double opacity = dy > 0 ? 0 : 1;
    const bool shown = dy < 0;
    if (opacity == _bottomBarOpacity && shown == _topBarShown) return;
    _bottomBarOpacity = opacity;
    _topBarShown = shown;
    ownStateChanged();
}

// With "hi" in the field and the caret at 2, "Hi" is stored and composerRewritten(2) follows; "Hi"
// needs no rewrite and sends no such signal. Storing comes first, so the caret is put back into
// the new text.
void JournalViewState::composerEdited(const QString &text, int cursor) {
    HomeController *h = home();
    if (!h) return;
    if (h->isRecording()) {
        // Dictated words arrive as they are.
        if (text != h->journalText()) h->setJournalText(text);
        h->update();
        return;
    }
    const QString capitalized = capitalizeText(text);
    if (capitalized != h->journalText()) h->setJournalText(capitalized);
    if (capitalized != text) emit composerRewritten(cursor);
    h->update();
}

void JournalViewState::composerCursor(int cursor) {
    if (home()) home()->setJournalCursor(cursor);
}

void JournalViewState::composerTapped() {
    if (_composerFocusable) return;
    _composerFocusable = true;
    emit changed();
    emit focusComposer();
}

void JournalViewState::takeFocusAway() {
    emit unfocusRequested();
    if (!_composerFocusable) return;
    _composerFocusable = false;
    emit changed();
}

void JournalViewState::ownStateChanged() {
    emit changed();
    takeFocusAway();
}

void JournalViewState::requestComposerFocus() {
    // Later than the unfocusing that follows each rebuild and tab change.
    QPointer<JournalViewState> self(this);
    platform::Clock::current().singleShot(FocusDelay, [self] {
        if (!self) return;
        self->_composerFocusable = true;
        emit self->changed();
        emit self->focusComposer();
    });
}

// Focus is requested after selectTab, which takes it away. A request for the current tab skips
// selectTab, so hidden bars stay hidden.
void JournalViewState::_onJournalTabRequested() {
    const JournalTabRequest &request = journalTabRequest();
    const int tab = clampTab(request.journalTab());
    if (tab != _tab) selectTab(tab);
    if (request.focusComposer()) requestComposerFocus();
}

void JournalViewState::dependenciesChanged() {
    const bool foreground = !MainTabShell::isActive() || MainTabShell::currentTab() == QStringLiteral("journal");
    if (foreground) takeFocusAway();
}

void JournalViewState::sendTapped() { platform::fireAndForget(_send(), QStringLiteral("[JournalView] send")); }

// During dictation a tap only stops it, and the words wait in the composer for a later tap.
// Otherwise written text is sent, and a blank composer starts dictation. The screen and the home
// controller may go away during the first await, so both are held weakly and checked after it.
QCoro::Task<> JournalViewState::_send() {
    QPointer<JournalViewState> self(this);
    QPointer<HomeController> h = home();
    if (!h) co_return;
    if (!h->isRecording()) {
        // Words still being transcribed land in the field first.
        auto settling = h->settleDictation();
        co_await std::move(settling);
        if (!self || !h) co_return;
    }
    if (h->isRecording()) {
        auto stopping = h->toggleRecording();
        co_await std::move(stopping);
        co_return;
    }
    if (!sendComposer(true)) {
        // Nothing written: the button dictates, and attached media stay.
        auto starting = h->toggleRecording();
        co_await std::move(starting);
    }
}

// Text and media paths are copied out before the composer and the attachments are cleared. Blank
// text returns before that, so nothing is lost. With trim, "  hi " goes out as "hi"; without it
// the spaces stay.
bool JournalViewState::sendComposer(bool trim) {
    HomeController *h = home();
    if (!h) return false;
    const QString text = trim ? h->journalText().trimmed() : h->journalText();
    if (text.trimmed().isEmpty()) return false;
    const QString image = _attachments ? _attachments->imagePath() : QString();
    const QString video = _attachments ? _attachments->videoPath() : QString();
    h->setJournalText(QString());
    if (_attachments) _attachments->clear();
    takeFocusAway();
    h->update();
    if (_submitPath) _submitPath->send(text, image, video);
    else viewLog(QStringLiteral("No submit path: the entry was not sent"));
    return true;
}

void JournalViewState::menuSelected(const QString &item) {
    const QString route = menuRoute(item);
    if (route.isEmpty()) {
        selectTab(1);
        return;
    }
    const QVariantMap fade{{QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(route, fade), QStringLiteral("[JournalView] menu"));
}

void JournalViewState::openAvatars() {
    takeFocusAway();
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/avatars")), QStringLiteral("[JournalView] avatars"));
}

// If the avatar changes while load 1 is waiting, load 2 raises the counter to 2 and the answer to
// load 1 is dropped. The loading flag starts true and is only ever cleared, so a reload keeps the
// earlier avatar until the new one arrives.
QCoro::Task<> JournalViewState::_loadCurrentAvatar() {
    QPointer<JournalViewState> self(this);
    const std::uint64_t generation = ++_avatarGeneration;
    const QString uid = SignedInUser::uid();
    // Only the newest load for the same person may change the button.
    const auto current = [self, generation, uid] {
        return self && self->_avatarGeneration == generation && SignedInUser::uid() == uid;
    };
    QPointer<HomeController> h = home();
    if (!h || h->cachedCurrentAvatar() || uid.isEmpty()) {
        if (!current()) co_return;
        _avatar = h ? h->cachedCurrentAvatar() : std::nullopt;
        _avatarLoading = false;
        ownStateChanged();
        co_return;
    }
    try {
        auto loading = h->getCurrentAvatar();
        std::optional<Json> avatar = co_await std::move(loading);
        if (!current()) co_return;
        _avatar = std::move(avatar);
        _avatarLoading = false;
        ownStateChanged();
    } catch (const std::exception &e) {
        viewLog(QStringLiteral("Current avatar load failed: ") + QString::fromUtf8(e.what()));
        // A failed load ends the loading state but keeps the avatar held so far.
        if (!current()) co_return;
        _avatarLoading = false;
        ownStateChanged();
    }
}

} // namespace qh
