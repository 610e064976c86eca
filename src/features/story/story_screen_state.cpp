/*
 * Backs the story screen: QML sets the inputs, start() freezes them, creates the controller and
 * dictation, and loads the character or scenario card. Composer text goes through send() to the
 * controller, while settings are edited as drafts and handed over on save. The coroutines hold a
 * QPointer to the screen and check it after a wait before touching members, because the screen may
 * have closed meanwhile. The static helpers work from their arguments alone and turn threads,
 * settings and prose into values the view can show.
 */
#include "features/story/story_screen_state.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QVariantMap>
#include <QDebug>
#include <QJSEngine>
#include <QRegularExpression>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/registry.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "services/story/story_provenance.h"

namespace qh {

namespace cloud = platform::cloud;

StoryScreenState::StoryScreenState(QObject *parent) : QObject(parent) {}

StoryScreenState::~StoryScreenState() {
    // The controller is a child, so Qt would delete it only in the QObject destructor, after this
    // class's own members are gone; disposing here happens while they still exist. The null checks
    // cover a screen whose start() never ran or rejected its ids.
    if (_dictation) _dictation->dispose();
    if (_controller) _controller->dispose();
}

void StoryScreenState::setKind(const QString &kind) {
    // Inputs are ignored after start() because the controller has already been built from them.
    // The other input setters keep the same rule.
    if (_started || kind == _kind) return;
    // Anything other than "scenario" is stored as "character", so later code has just two kinds to
    // handle.
    _kind = kind == QLatin1String("scenario") ? kind : QStringLiteral("character");
    emit inputsChanged();
}

void StoryScreenState::setStoryId(const QString &id) {
    if (_started || id == _storyId) return;
    _storyId = id;
    emit inputsChanged();
}

void StoryScreenState::setConversationId(const QString &id) {
    // Empty is a valid value here and means no particular thread; start() passes it on as nullopt.
    if (_started || id == _conversationId) return;
    _conversationId = id;
    emit inputsChanged();
}

void StoryScreenState::setFresh(bool fresh) {
    if (_started || fresh == _fresh) return;
    _fresh = fresh;
    emit inputsChanged();
}

// Ids become part of document paths and routes, where a slash would add a level and the dot names
// mean relative steps. So "abc" passes, while "a/b", ".." and an empty id fail.
bool StoryScreenState::isOneSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

QString StoryScreenState::storyRoute() const {
    // Encoding keeps the id within one route segment: a character with id "a b" gives
    // "/character/a%20b". The encoded bytes are plain ASCII, so reading them as Latin-1 loses
    // nothing.
    return QLatin1Char('/') + (isCharacter() ? QStringLiteral("character") : QStringLiteral("scenario")) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(_storyId));
}

QString StoryScreenState::hint() const {
    if (!isCharacter()) return QStringLiteral("Do or say anything…");
    // The title is empty until the card arrives, and until then the hint says "them".
    return QStringLiteral("Say anything to ") + (_title.isEmpty() ? QStringLiteral("them") : _title) + QStringLiteral("…");
}

QString StoryScreenState::introText() const {
    // Text made only of spaces counts as missing, so it can't hide a usable field further down the
    // list.
    auto present = [](const std::optional<QString> &t) { return t && !t->trimmed().isEmpty(); };
    if (_character) {
        // The first usable field wins: a blank tagline with the description " A sailor " gives "A
        // sailor". A loaded character with none of the three gives an empty intro.
        for (const std::optional<QString> *t : {&_character->tagline, &_character->description, &_character->about})
            if (present(*t)) return (*t)->trimmed();
        return {};
    }
    if (_scenario && present(_scenario->description)) return _scenario->description->trimmed();
    return {};
}

QString StoryScreenState::pictureOf() const {
    if (_character) return _character->imageUrl();
    if (_scenario) return _scenario->picture.value_or(QString());
    return {};
}

QString StoryScreenState::postRequest() const {
    // The controller's id comes first because it is the thread in use; the input may be empty when
    // the story was opened without one.
    const QString thread = _controller ? _controller->conversationId() : _conversationId;
    return QStringLiteral("Make a post from my ") + (isCharacter() ? QStringLiteral("conversation with") : QStringLiteral("story"))
           + QStringLiteral(" \"") + _title + QStringLiteral("\" (story thread ") + thread
           + QStringLiteral("). Read it first, then offer me three beats to choose from.");
}

void StoryScreenState::makePost() {
    // The menu is shut until the thread is known, so the request always names one.
    if (!_controller || !_controller->ready()) return;
    askAgent(postRequest());
}

QObject *StoryScreenState::agentChat() const {
    platform::Registry &registry = platform::Registry::instance();
    std::shared_ptr<SearchAgentController> chat = registry.tryFind<SearchAgentController>();
    if (!chat) chat = registry.put(std::make_shared<SearchAgentController>(), {.permanent = true});
    // The registry holds this parentless object by shared pointer. Without explicit C++ ownership,
    // the QML engine could claim it when a method returns it and delete it during garbage
    // collection.
    QJSEngine::setObjectOwnership(chat.get(), QJSEngine::CppOwnership);
    return chat.get();
}

void StoryScreenState::askAgent(const QString &request) { SearchAgentDrawer::ask(request); }

void StoryScreenState::setComposerText(const QString &text) {
    // Stopping on an equal value keeps a two-way binding with the text field from echoing forever.
    if (text == _composerText) return;
    _composerText = text;
    emit composerChanged();
}

void StoryScreenState::setComposerCursor(int cursor) {
    if (cursor == _composerCursor) return;
    _composerCursor = cursor;
    emit composerChanged();
}

void StoryScreenState::send() {
    const QString text = _composerText.trimmed();
    // This check comes before anything is cleared, so a draft stays in the composer when the
    // controller can't act.
    if (text.isEmpty() || !_controller || !_controller->canAct()) return;
    // Dictation writes into the composer through its target, so it is discarded before the text is
    // cleared.
    if (_dictation) _dictation->discard();
    _composerText.clear();
    _composerCursor = 0;
    emit composerChanged();
    _controller->sendText(text);
}

void StoryScreenState::start() {
    if (_started) return;
    // Set before the ids are checked, so a rejected start is final too: a second call does nothing
    // and the inputs stay frozen.
    _started = true;
    // A thread id from a notification or the inbox is one segment too: it names a document.
    if (!isOneSegment(_storyId) || (!_conversationId.isEmpty() && !isOneSegment(_conversationId))) {
        // No controller or dictation exists on this path, which is why the other methods test
        // those pointers before using them.
        _notFound = true;
        emit stateChanged();
        return;
    }
    const StoryKind kind = _kind == QLatin1String("scenario") ? StoryKind::Scenario : StoryKind::Character;
    _controller = new StoryController(_conversationId.isEmpty() ? std::nullopt : std::optional<QString>(_conversationId), _storyId,
                                      _fresh, kind, this);
    // The dictation callbacks capture this guarded pointer, not the raw one. Once the screen is
    // gone they report empty text and a cursor of -1, and drop writes.
    QPointer<StoryScreenState> self(this);
    _dictation = new DictationToggle(
        DictationTarget::of([self] { return self ? self->_composerText : QString(); }, [self] { return self ? self->_composerCursor : -1; },
                            [self](const QString &text, int cursor) {
                                if (!self) return;
                                // Both fields are set directly and followed by one signal, so the
                                // view doesn't see new text with an old cursor, as it would
                                // through the two setters.
                                self->_composerText = text;
                                self->_composerCursor = cursor;
                                emit self->composerChanged();
                            }),
        [self](const QString &message) {
            if (self) self->showSnack(message);
        },
        this);
    emit stateChanged();
    // The card and the thread load side by side; neither waits for the other.
    platform::fireAndForget(_loadEntity(), QStringLiteral("[story] entity"));
    _controller->start();
}

void StoryScreenState::openThreads() { platform::fireAndForget(_openThreads(), QStringLiteral("[story] threads")); }

void StoryScreenState::closeThreads() {
    if (!_threadsOpen) return;
    _threadsOpen = false;
    emit threadsChanged();
}

QCoro::Task<> StoryScreenState::_openThreads() {
    QPointer<StoryScreenState> self(this);
    const StoryKind kind = isCharacter() ? StoryKind::Character : StoryKind::Scenario;
    const QList<StoryThreadEntry> threads = co_await StoryService::threadsFor(kind, _storyId);
    if (!self) co_return;
    // The open thread's id is read after the wait, so an id the controller gained meanwhile still
    // marks the right row. The list opens only once its rows are ready.
    _threadRows = threadRowsOf(threads, _controller ? _controller->conversationId() : _conversationId);
    _threadsOpen = true;
    emit threadsChanged();
}

QVariantList StoryScreenState::threadRowsOf(const QList<StoryThreadEntry> &threads, const QString &openThreadId) {
    QVariantList rows;
    const QLocale c = QLocale::c();
    for (const StoryThreadEntry &t : threads) {
        QString subtitle;
        if (t.at) {
            // The day is taken in local time, but the C locale keeps the names English whatever
            // the system language. The day number has no leading zero, and a thread without a time
            // keeps an empty subtitle.
            const QDate d = QDateTime::fromMSecsSinceEpoch(t.at->millis()).toLocalTime().date();
            subtitle = c.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") + c.monthName(d.month(), QLocale::ShortFormat)
                       + QLatin1Char(' ') + QString::number(d.day());
        }
        rows.append(QVariantMap{{QStringLiteral("id"), t.id},
                                {QStringLiteral("title"), t.preview.isEmpty() ? QStringLiteral("Untitled") : t.preview},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("current"), t.id == openThreadId}});
    }
    return rows;
}

QCoro::Task<> StoryScreenState::_loadEntity() {
    QPointer<StoryScreenState> self(this);
    if (isCharacter()) {
        // The service lives in the coroutine frame, so it outlasts the read that was started from
        // it.
        CharacterService service;
        auto reading = service.fetchCharacterById(_storyId);
        std::optional<CharacterCard> card = co_await std::move(reading);
        if (!self) co_return;
        _character = std::move(card);
        if (_character) _title = _character->name;
    } else {
        ScenarioService service;
        auto reading = service.fetchScenarioById(_storyId);
        std::optional<ScenarioCard> card = co_await std::move(reading);
        if (!self) co_return;
        _scenario = std::move(card);
        if (_scenario) _title = _scenario->title.value_or(QString());
    }
    _picture = pictureOf();
    // Title and picture are published before the provenance label is fetched, so a slow label
    // doesn't hold them back.
    emit stateChanged();
    auto labelling = _updateProvenance();
    co_await std::move(labelling);
    if (!self) co_return;
    // This also runs when no card was found; if the document is missing, the wait then ends after
    // a single read.
    if (_picture.isEmpty()) platform::fireAndForget(_awaitPicture(), QStringLiteral("[story] picture"));
}

QCoro::Task<> StoryScreenState::_updateProvenance() {
    QPointer<StoryScreenState> self(this);
    // With neither card loaded, the label is asked for with no creator and as not public.
    const std::optional<QString> creator = _character ? _character->creatorId : _scenario ? _scenario->creatorId : std::nullopt;
    const bool isPublic = _character ? _character->isPublic : _scenario && _scenario->isPublic;
    auto labelling = StoryProvenance::provenanceLabel(creator, isPublic);
    const QString label = co_await std::move(labelling);
    if (!self) co_return;
    _provenance = label;
    emit stateChanged();
}

QCoro::Task<> StoryScreenState::_awaitPicture() {
    QPointer<StoryScreenState> self(this);
    const bool character = isCharacter();
    const QString id = _storyId;
    // There is one more read than there are waits: three waits would give reads 0 to 3, and read 3
    // returns before it could index past the end.
    for (int read = 0; read <= int(PictureWaits.size()); ++read) {
        // This check also covers the sleep at the bottom of the loop, during which the screen may
        // have closed.
        if (!self) co_return;
        cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return;
        Json fields = Json::object();
        ++_pictureReads;
        try {
            auto reading = db->collection(character ? QStringLiteral("characters") : QStringLiteral("scenarios")).doc(id).get();
            const cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (!self) co_return;
            // A missing document leaves the fields empty, so both lookups below find nothing and
            // the loop ends.
            if (doc.exists()) fields = cloud::toJson(doc.data());
        } catch (const std::exception &e) {
            qDebug().noquote() << "[story] the picture wait ended on a failed read:" << e.what();
            // A failed read ends the wait for good; it is not retried.
            co_return;
        }
        // A missing key or a value that isn't a string reads as empty, because asking the JSON
        // library for a string of another type would throw.
        const auto text = [&](const char *key) {
            const auto it = fields.find(key);
            return it != fields.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        if (!text("picture").isEmpty()) {
            try {
                if (character) {
                    Json map = fields;
                    // The id is the document's name and is added to the fields before parsing; the
                    // scenario parser takes it as an argument instead.
                    map["id"] = id.toStdString();
                    // The assignment happens only after parsing succeeds, so a card that throws
                    // leaves the earlier one in place.
                    _character = CharacterCard::fromJson(map);
                    _title = _character->name;
                } else {
                    _scenario = ScenarioCard::fromMap(fields, id);
                    _title = _scenario->title.value_or(QString());
                }
            } catch (const std::exception &e) {
                qDebug().noquote() << "[story] the drawn card could not be read:" << e.what();
                co_return;
            }
            _picture = pictureOf();
            emit stateChanged();
            co_return;
        }
        // Only a "pending" status is worth another read. Any other value, or the last read, ends
        // the wait with no picture.
        if (text("picture_status") != QLatin1String("pending") || read == int(PictureWaits.size())) co_return;
        co_await platform::sleepFor(PictureWaits[read]);
    }
}

void StoryScreenState::showSnack(const QString &text) {
    // There is no equality check, so the same message can be announced twice in a row, as when a
    // save fails again.
    _snack = text;
    emit snackChanged();
}

// ---------------------------------------------------------------------------------- settings

QVariantList StoryScreenState::intensityChoices() {
    QVariantList out;
    // These values have to be ones that StorySettings::isIntensity accepts, or setDraftIntensity
    // would ignore the choice.
    for (const char *value : {"gentle", "honest", "unfiltered"}) {
        const QString v = QString::fromLatin1(value);
        QString label = v;
        label[0] = label[0].toUpper();
        out << QVariantMap{{QStringLiteral("value"), v}, {QStringLiteral("label"), label}, {QStringLiteral("line"), intensityLineOf(v)}};
    }
    return out;
}

QString StoryScreenState::intensityLineOf(const QString &value) {
    if (value == QLatin1String("gentle")) return QStringLiteral("Warm, hopeful, low pressure.");
    if (value == QLatin1String("unfiltered")) return QStringLiteral("No softening. Hard truths, dark turns.");
    // The line for "honest" is also the fallback for an unknown value.
    return QStringLiteral("Real stakes. People say what they think.");
}

void StoryScreenState::setDraftLife(bool v) {
    if (v == _draftLife) return;
    _draftLife = v;
    emit settingsChanged();
}

void StoryScreenState::setDraftIntensity(const QString &v) {
    if (!StorySettings::isIntensity(v) || v == _draftIntensity) return;
    _draftIntensity = v;
    emit settingsChanged();
}

void StoryScreenState::setDraftDirection(const QString &v) {
    // The limit counts UTF-16 units. Cutting before the comparison means that typing past a full
    // draft changes nothing and sends no signal. Spaces at the ends stay until saving, so they
    // aren't lost while typing.
    const QString cut = v.left(1200);
    if (cut == _draftDirection) return;
    _draftDirection = cut;
    emit settingsChanged();
}

void StoryScreenState::openSettings() { platform::fireAndForget(_openSettings(), QStringLiteral("[story] settings")); }
void StoryScreenState::saveSettings() { platform::fireAndForget(_saveSettings(), QStringLiteral("[story] settings")); }

void StoryScreenState::closeSettings() {
    if (!_settingsOpen) return;
    _settingsOpen = false;
    emit settingsChanged();
}

QCoro::Task<> StoryScreenState::_openSettings() {
    QPointer<StoryScreenState> self(this);
    QPointer<StoryController> c = _controller;
    if (!c) co_return;
    auto loading = c->loadSettings();
    co_await std::move(loading);
    // Screen and controller are checked separately, because both are used after the wait.
    if (!self || !c) co_return;
    const StorySettings s = c->settings();
    // Drafts are overwritten from the controller on each opening, so edits that were never saved
    // are dropped.
    _draftLife = s.life;
    _draftIntensity = s.intensity;
    _draftDirection = s.direction;
    _settingsOpen = true;
    emit settingsChanged();
}

QCoro::Task<> StoryScreenState::_saveSettings() {
    QPointer<StoryScreenState> self(this);
    QPointer<StoryController> c = _controller;
    if (!_settingsOpen || !c) co_return;
    StorySettings next;
    next.life = _draftLife;
    next.intensity = _draftIntensity;
    next.direction = _draftDirection.trimmed();
    // Closing before the wait makes a second save return at the check above. The outcome is told
    // only on failure, through the snack.
    _settingsOpen = false;
    emit settingsChanged();
    auto updating = c->updateSettings(next);
    const bool saved = co_await std::move(updating);
    if (!self) co_return;
    if (!saved) showSnack(SaveFailed);
}

// ---------------------------------------------------------------------------------- composer

StoryScreenState::KeyDecision StoryScreenState::composerKey(int key, bool shift, bool composing, bool isRepeat, bool enabled,
                                                            const QString &text) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return {};
    // Shift with Return is left to the field for a new line, and Return during input-method
    // composition confirms the composed text.
    if (shift || composing) return {};
    // A held Return still yields true first but false second, so one long press can't send
    // repeatedly.
    return KeyDecision{true, !isRepeat && canSend(enabled, text)};
}

// ---------------------------------------------------------------------------------- prose

QList<StoryScreenState::Span> StoryScreenState::proseSpans(const QString &text) {
    // The first branch matches one to three stars, text without stars or line breaks, then the
    // same number of stars; the second matches straight or curly quotes within one line. Whichever
    // opens first wins, so stars inside a quotation stay visible.
    static const QRegularExpression token(QStringLiteral("(\\*{1,3})([^*\\n]+)\\1|(\"[^\"\\n]+\"|“[^”\\n]+”)"));
    QList<Span> spans;
    qsizetype at = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at) spans << Span{Span::Plain, text.mid(at, m.capturedStart() - at)};
        // Emphasis drops its stars, while speech keeps its quotation marks. For example, He
        // *sighs* "No." gives plain "He ", italic "sighs", a plain space and speech with its
        // quotes.
        if (m.capturedLength(1) > 0) spans << Span{m.capturedLength(1) == 1 ? Span::Italic : Span::Bold, m.captured(2)};
        else spans << Span{Span::Speech, m.captured(0)};
        at = m.capturedEnd();
    }
    // Empty text ends here with no spans, as does text whose last match reaches the end.
    if (at >= text.size()) return spans;
    const QString tail = text.mid(at);
    // Emphasis can't cross a line break, so only the last line may hold one still being written.
    // Without a line break, lastIndexOf gives -1 and the search starts at 0.
    const qsizetype lastLine = tail.lastIndexOf(QLatin1Char('\n')) + 1;
    const qsizetype star = tail.indexOf(QLatin1Char('*'), lastLine);
    if (star >= 0) {
        qsizetype end = star;
        while (end < tail.size() && tail.at(end) == QLatin1Char('*')) ++end;
        const QString open = tail.mid(end);
        // An unclosed marker is styled once text follows it: "Go *now" gives plain "Go " and
        // italic "now". With nothing after the star, as in "Go *", the whole tail stays plain.
        if (!open.trimmed().isEmpty()) {
            if (star > 0) spans << Span{Span::Plain, tail.left(star)};
            spans << Span{end - star == 1 ? Span::Italic : Span::Bold, open};
            return spans;
        }
    }
    spans << Span{Span::Plain, tail};
    return spans;
}

QString StoryScreenState::proseHtml(const QString &text, bool live, const QColor &ink, const QColor &accent) {
    const QColor base = ink;
    auto rgba = [&](double alpha) {
        // Only the ink's red, green and blue are used; its own alpha is replaced by the strength
        // each style asks for.
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(base.red()).arg(base.green()).arg(base.blue()).arg(alpha);
    };
    // Escaping has to come before the line breaks are put in, or the break tags would themselves
    // be escaped and shown as text.
    auto escaped = [](const QString &t) { return t.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")); };
    QString html = QStringLiteral("<span style=\"color:%1\">").arg(rgba(0.86));
    for (const Span &s : proseSpans(text)) {
        switch (s.style) {
        case Span::Plain: html += escaped(s.text); break;
        // Passing both values to one arg() call fills them in a single pass, so a "%1" in the
        // story's own words is not taken for a placeholder.
        case Span::Speech: html += QStringLiteral("<span style=\"color:%1;font-weight:500\">%2</span>").arg(rgba(1), escaped(s.text)); break;
        case Span::Bold: html += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>").arg(rgba(1), escaped(s.text)); break;
        case Span::Italic: html += QStringLiteral("<span style=\"color:%1;font-style:italic\">%2</span>").arg(rgba(0.62), escaped(s.text)); break;
        }
    }
    // The writing mark goes inside the outer span, after the last words, and has its own colour.
    if (live) html += QStringLiteral("<span style=\"color:%1\"> ▍</span>").arg(accent.name());
    html += QStringLiteral("</span>");
    return html;
}

QString StoryScreenState::initialOf(const QString &title) {
    // Leading quotes and punctuation are skipped, so "“the end" gives "T". Characters are UTF-16
    // units, so a letter stored as a surrogate pair is passed over, and a title without letters or
    // digits gives an empty string.
    for (const QChar c : title)
        if (c.isLetterOrNumber()) return QString(c).toUpper();
    return {};
}

} // namespace qh
