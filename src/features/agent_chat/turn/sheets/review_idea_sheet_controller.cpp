/*
 * Holds the editable state of an idea sheet and writes it back into the event as the person works.
 * The constructor copies the item's config into text, slide, platform and reference fields and
 * seeds a table of what counts as stored. The setters change a field, emit a signal and queue a
 * save; snapshot turns the fields into entries, and saveNow writes those that differ from the
 * table. The table and the save chain are shared pointers, so a running write can outlast the
 * sheet. The ways out meet in _closeThen, which disposes, closes and then calls the opener's
 * callback.
 */
#include "features/agent_chat/turn/sheets/review_idea_sheet_controller.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/text/ecma_regex.h"
#include "services/activity/action_required_service.h"

namespace qh {

namespace {

// These strings serve as keys of _texts, as the key in the field maps and as JSON keys in the
// saved changes, so altering one alters what is stored and not just the view.
const QString Title = QStringLiteral("contentTitle");
const QString Hook = QStringLiteral("hook");
const QString Angle = QStringLiteral("angle");
const QString Script = QStringLiteral("script");
const QString Caption = QStringLiteral("caption");
const QString Hashtags = QStringLiteral("hashtags");
const QString Notes = QStringLiteral("userNotes");
const QString Lyrics = QStringLiteral("lyricsSample");
const QString Style = QStringLiteral("musicStyle");
// Used only in comparable forms, never in a value that is written. A comma could be part of a
// slide's text, and then "a,b" with "c" would compare equal to "a" with "b,c".
const QString SlideSeparator = QString(QChar(0x0001));
// Said when the edits could not be stored before generating: the sheet stays open with them.
const QString NotSavedText = QStringLiteral("Couldn't save your changes, so nothing was started. Please try again.");

Json textArray(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list) out.push_back(s.toStdString());
    return out;
}

// All six entries are present even when strong and hint are left to their defaults, so the view
// finds the same keys for every field.
QVariantMap field(const QString &key, const QString &label, int minLines, int maxLines, bool strong = false,
                  const QString &hint = QString()) {
    return QVariantMap{{QStringLiteral("key"), key},       {QStringLiteral("label"), label},
                       {QStringLiteral("minLines"), minLines}, {QStringLiteral("maxLines"), maxLines},
                       {QStringLiteral("strong"), strong}, {QStringLiteral("hint"), hint}};
}

// Takes a copy, so the caller's selection keeps its order, and returns a list that the callers
// join. Sorting makes "x, instagram" and "instagram, x" compare as the same selection.
QStringList sortedJoined(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

ReviewIdeaSheetController::ReviewIdeaSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)) {
    // An opener that passes no save hook gets the service's autosave, so saveNow can call the hook
    // without testing it.
    if (!_hooks.save) _hooks.save = &ActionRequiredService::autosaveIdeaEdits;
    _fmt = formatOf(_item);
    const ActionWidgetConfig &c = _item.widgetConfig;
    _texts.insert(Title, c.contentTitle.value_or(QString()));
    _texts.insert(Hook, c.hook.value_or(QString()));
    _texts.insert(Angle, c.angle.value_or(QString()));
    _texts.insert(Script, c.script.value_or(QString()));
    _texts.insert(Caption, c.caption.value_or(QString()));
    _texts.insert(Hashtags, hashtagText(c.hashtags));
    _texts.insert(Notes, c.userNotes.value_or(QString()));
    _texts.insert(Lyrics, c.lyricsSample.value_or(QString()));
    _texts.insert(Style, c.musicStyle.value_or(QString()));
    _slideCount = clampSlides(c.slides);
    _duration = c.durationSeconds ? int(*c.durationSeconds) : 30;
    if (!c.platforms.isEmpty()) {
        _choices = c.platforms;
        // Stored platforms become the only chips offered, all selected. A repeated entry would
        // give two chips with one id: x, x, youtube must show as x and youtube.
        _choices.removeDuplicates();
        _selected = _choices;
    } else {
        _choices = defaultChoicesFor(_fmt);
        _selected = QStringList{_choices.first()};
    }
    _references = c.referenceImages;
    // Leaves exactly _slideCount texts, a length setSlides keeps from then on. value(i) is empty
    // past the end, so four slides with two stored scripts get two blank ones, and scripts beyond
    // the count are not taken.
    for (int i = 0; i < _slideCount; ++i) _slides << c.slideScripts.value(i);

    // What the event holds as the sheet opens.
    QHash<QString, QString> &seed = *_lastSaved;
    // Trimmed because snapshot trims too; otherwise a stored " Hi " would differ from "Hi" and be
    // written without anyone having touched it.
    for (const QString &key : {Title, Hook, Angle, Script, Caption, Notes, Lyrics, Style}) seed.insert(key, _texts.value(key).trimmed());
    // Goes through the same parsing as snapshot, so a stored "#ai" and a stored "ai" both compare
    // as "ai".
    seed.insert(Hashtags, parseHashtags(_texts.value(Hashtags)).join(u','));
    seed.insert(QStringLiteral("slides"), QString::number(_slideCount));
    // Without a stored duration the key stays unknown here, so the first save of a video idea also
    // writes the default of 30.
    if (c.durationSeconds) seed.insert(QStringLiteral("durationSeconds"), QString::number(*c.durationSeconds));
    seed.insert(QStringLiteral("slideScripts"), _slides.join(SlideSeparator));
    seed.insert(QStringLiteral("platforms"), sortedJoined(_selected).join(u','));
    seed.insert(QStringLiteral("referenceImages"), _references.join(u','));
}

// Only stops the timers. A queued edit is written by dispose, which has to run before this.
ReviewIdeaSheetController::~ReviewIdeaSheetController() {
    _saveTimer.cancel();
    _savedTimer.cancel();
}

QCoro::Task<> ReviewIdeaSheetController::open(ActionRequiredItem item, std::function<void()> onDiscuss,
                                              std::function<void()> onGenerate, std::function<void()> onReject) {
    Hooks hooks;
    hooks.onDiscuss = std::move(onDiscuss);
    hooks.onGenerate = std::move(onGenerate);
    hooks.onReject = std::move(onReject);
    // The controller has no parent; showReviewSheet deletes it once the sheet has closed.
    QPointer sheet(new ReviewIdeaSheetController(std::move(item), std::move(hooks)));
    const platform::Modal options = reviewSheetModal(QStringLiteral("#00000000"));
    // Covers a sheet dismissed without one of the buttons. After _closeThen it does nothing, since
    // dispose works only once. The pointer needs no test because showReviewSheet makes this call
    // only while the object exists.
    const std::function<void()> closed = [sheet] { sheet->dispose(); };
    co_await showReviewSheet(sheet.data(), kViewUrl, options, closed);
}

// ---- the layout

QString ReviewIdeaSheetController::formatOf(const ActionRequiredItem &item) {
    // " Video " becomes "video", and a missing or blank format becomes "text". Any other word
    // passes through unchanged and meets the fallbacks of the functions below.
    const QString fmt = item.widgetConfig.format.value_or(QString()).trimmed().toLower();
    return fmt.isEmpty() ? QStringLiteral("text") : fmt;
}

bool ReviewIdeaSheetController::isVisualFormat(const QString &fmt) {
    return fmt == QLatin1String("image") || fmt == QLatin1String("carousel") || fmt == QLatin1String("video");
}

QString ReviewIdeaSheetController::iconFor(const QString &fmt) {
    if (fmt == QLatin1String("video")) return QStringLiteral("videocam");
    if (fmt == QLatin1String("carousel")) return QStringLiteral("collections");
    if (fmt == QLatin1String("image")) return QStringLiteral("image");
    if (fmt == QLatin1String("music")) return QStringLiteral("music_note");
    return QStringLiteral("edit_note");
}

QString ReviewIdeaSheetController::generateLabelFor(const QString &fmt) {
    if (fmt == QLatin1String("video")) return QStringLiteral("Start storyboard");
    if (fmt == QLatin1String("image")) return QStringLiteral("Generate image");
    if (fmt == QLatin1String("carousel")) return QStringLiteral("Generate carousel");
    if (fmt == QLatin1String("music")) return QStringLiteral("Create music");
    if (fmt == QLatin1String("text")) return QStringLiteral("Draft post");
    return QStringLiteral("Generate");
}

// The button's label is built into the sentence, so the two cannot drift apart: a carousel reads
// "until you tap generate carousel."
QString ReviewIdeaSheetController::bannerFor(const QString &fmt) {
    if (fmt == QLatin1String("video"))
        return QStringLiteral("This is the brief your storyboard starts from. Nothing is shot until you have laid out the shots and said go.");
    return QStringLiteral("This is the full plan the generator follows. Nothing is made until you tap ") +
           generateLabelFor(fmt).toLower() + QLatin1Char('.');
}

// Reads the title the item was opened with, not the edited text, which fits a property declared
// CONSTANT.
QString ReviewIdeaSheetController::subtitle() const {
    const QString title = _item.widgetConfig.contentTitle.value_or(QString());
    return title.isEmpty() ? QStringLiteral("Edit anything — it saves as you type") : title;
}

// Decides only which texts are shown. The others stay in _texts, and unrecognised formats get the
// same layout as an image.
QVariantList ReviewIdeaSheetController::ideaFields() const {
    if (_fmt == QLatin1String("video"))
        return {field(Title, QStringLiteral("Video title"), 1, 2, true, QStringLiteral("The title viewers will see")),
                field(Hook, QStringLiteral("Hook — the first 2 seconds"), 1, 2),
                field(Angle, QStringLiteral("What it should be about"), 2, 5)};
    if (_fmt == QLatin1String("music"))
        return {field(Title, QStringLiteral("Track title"), 1, 2, true), field(Angle, QStringLiteral("What the song is about"), 2, 5)};
    if (_fmt == QLatin1String("carousel"))
        return {field(Hook, QStringLiteral("Hook / cover headline"), 1, 2, true),
                field(Angle, QStringLiteral("What the carousel should say"), 2, 5)};
    if (_fmt == QLatin1String("text"))
        return {field(Hook, QStringLiteral("Hook — the opening line"), 1, 2, true), field(Angle, QStringLiteral("The gist"), 2, 5),
                field(Caption, QStringLiteral("The post — ready to publish"), 4, 12, false,
                      QStringLiteral("The actual post text, in your voice"))};
    return {field(Hook, QStringLiteral("Hook / on-image title"), 1, 2, true),
            field(Angle, QStringLiteral("The scene — subject, setting, mood"), 3, 6)};
}

QString ReviewIdeaSheetController::specKind() const {
    if (_fmt == QLatin1String("video")) return QStringLiteral("script");
    if (_fmt == QLatin1String("carousel")) return QStringLiteral("slides");
    if (_fmt == QLatin1String("music")) return QStringLiteral("song");
    return QString();
}

// A text idea gets only the hashtags here because ideaFields already shows its caption as the post
// itself.
QVariantList ReviewIdeaSheetController::captionFields() const {
    const QVariantMap tags = field(Hashtags, QStringLiteral("Hashtags"), 1, 2, false, QStringLiteral("#awareness #founder #build"));
    if (_fmt == QLatin1String("text")) return {tags};
    if (_fmt == QLatin1String("music")) return {};
    if (_fmt == QLatin1String("video")) return {field(Caption, QStringLiteral("Description / caption"), 2, 6), tags};
    return {field(Caption, QStringLiteral("Caption direction"), 2, 6), tags};
}

QString ReviewIdeaSheetController::platformLabel(const QString &key) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("instagram"), QStringLiteral("Instagram")}, {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},   {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},       {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},     {QStringLiteral("bluesky"), QStringLiteral("Bluesky")},
        {QStringLiteral("pinterest"), QStringLiteral("Pinterest")}, {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("quarnhold"), QStringLiteral("Quarnhold")}};
    // A key without an entry is shown as it is.
    return labels.value(key, key);
}

// The first entry is the one the constructor preselects when the event names no platform, so the
// order matters and the list must not be empty.
QStringList ReviewIdeaSheetController::defaultChoicesFor(const QString &fmt) {
    if (fmt == QLatin1String("music")) return {QStringLiteral("quarnhold")};
    return {QStringLiteral("instagram"), QStringLiteral("x"), QStringLiteral("youtube"), QStringLiteral("linkedin"),
            QStringLiteral("quarnhold")};
}

// Splits at runs of spaces and commas and drops leading hash signs: "#ai, ##build x" gives ai,
// build, x. A lone "#" or empty text leaves no tag. Duplicates are kept.
QStringList ReviewIdeaSheetController::parseHashtags(const QString &text) {
    static const platform::text::EcmaRegex splitter(QStringLiteral("[\\s,]+"));
    static const platform::text::EcmaRegex leading(QStringLiteral("^#+"));
    QStringList tags;
    for (const QString &piece : splitter.split(text)) {
        const QString tag = leading.replace(piece, QString()).trimmed();
        if (!tag.isEmpty()) tags << tag;
    }
    return tags;
}

// Adds the sign only where it is missing, so "ai" and "#ai" both show as "#ai".
QString ReviewIdeaSheetController::hashtagText(const QStringList &tags) {
    QStringList out;
    for (const QString &tag : tags) out << (tag.startsWith(u'#') ? tag : QStringLiteral("#") + tag);
    return out.join(u' ');
}

// A missing count becomes 4, 1 becomes 2 and 9 becomes 5. Clamping comes before the narrowing to
// int, so a huge stored number cannot wrap.
int ReviewIdeaSheetController::clampSlides(std::optional<qint64> stored) {
    return int(std::clamp<qint64>(stored.value_or(4), 2, 5));
}

// Blank slides are left out, so the result can be shorter than the slide count.
QStringList ReviewIdeaSheetController::slideValues(const QStringList &slides) {
    QStringList out;
    for (const QString &s : slides)
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    return out;
}

// ---- edits

QVariantMap ReviewIdeaSheetController::texts() const {
    QVariantMap out;
    for (auto it = _texts.begin(); it != _texts.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

// Unknown keys are refused, so the view cannot add entries to _texts. An equal value returns
// early, which keeps a text echoed back by a binding from starting another save.
void ReviewIdeaSheetController::setText(const QString &key, const QString &value) {
    if (!_texts.contains(key) || _texts.value(key) == value) return;
    _texts.insert(key, value);
    emit textsChanged();
    _queueSave();
}

void ReviewIdeaSheetController::setSlideText(int index, const QString &value) {
    if (index < 0 || index >= _slides.size() || _slides.at(index) == value) return;
    _slides[index] = value;
    emit slidesChanged();
    _queueSave();
}

// A wish of 9 becomes 5. Shrinking discards the last texts for good: going from 5 to 3 and back to
// 5 brings two blank slides.
void ReviewIdeaSheetController::setSlides(int wish) {
    const int count = std::clamp(wish, 2, 5);
    if (count == _slideCount) return;
    while (_slides.size() < count) _slides << QString();
    while (_slides.size() > count) _slides.removeLast();
    _slideCount = count;
    emit slidesChanged();
    _queueSave();
}

// Takes the number as given and always queues a save; if it equals the stored one, saveNow finds
// no difference and writes nothing for it.
void ReviewIdeaSheetController::setDuration(int seconds) {
    _duration = seconds;
    emit changed();
    _queueSave();
}

QVariantList ReviewIdeaSheetController::platformChips() const {
    QVariantList out;
    for (const QString &key : _choices)
        out << QVariantMap{{QStringLiteral("id"), key},
                           {QStringLiteral("label"), platformLabel(key)},
                           {QStringLiteral("selected"), _selected.contains(key)}};
    return out;
}

// The last selected platform cannot be switched off, so the selection never becomes empty. The
// signal is sent even then, letting the view read the chip's real state again.
void ReviewIdeaSheetController::togglePlatform(const QString &key) {
    if (!_choices.contains(key)) return;
    if (_selected.contains(key)) {
        if (_selected.size() > 1) _selected.removeAll(key);
    } else {
        _selected << key;
    }
    emit changed();
    _queueSave();
}

void ReviewIdeaSheetController::setReferences(const QStringList &urls) {
    _references = urls;
    emit changed();
    // Skips the delay. The save takes a full snapshot, so text edits still waiting on the timer go
    // out with it.
    _queueSave(true);
}

// ---- saving

void ReviewIdeaSheetController::_queueSave(bool immediate) {
    if (_disposed) return;
    _saveTimer.cancel();
    // The state says Saving from the first edit on, through the delay as well as the write.
    if (_saveState != Saving) _setSaveState(Saving);
    if (immediate) {
        platform::fireAndForget(saveNow(), QStringLiteral("[ReviewIdea] save"));
        return;
    }
    // Each edit restarts the delay: with edits at 0 and 500 ms, the save starts at 1300 ms.
    QPointer self(this);
    _saveTimer = platform::Clock::current().singleShot(SaveDelay, [self] {
        if (self) platform::fireAndForget(self->saveNow(), QStringLiteral("[ReviewIdea] save"));
    });
}

// Each entry pairs a flat string for comparing with the JSON to write, for example "ai,build" and
// a two-element array. Keys that belong to one format, such as slides or the script, are added
// only for that format.
std::vector<ReviewIdeaSheetController::Entry> ReviewIdeaSheetController::snapshot() const {
    std::vector<Entry> out;
    auto text = [&](const QString &key) {
        const QString value = _texts.value(key).trimmed();
        out.push_back({key, value, value.toStdString()});
    };
    for (const QString &key : {Title, Hook, Angle, Caption, Notes}) text(key);
    if (_fmt == QLatin1String("video")) {
        text(Script);
        out.push_back({QStringLiteral("durationSeconds"), QString::number(_duration), _duration});
    }
    if (_fmt == QLatin1String("music")) {
        text(Lyrics);
        text(Style);
    }
    if (_fmt == QLatin1String("carousel")) {
        out.push_back({QStringLiteral("slides"), QString::number(_slideCount), _slideCount});
        const QStringList values = slideValues(_slides);
        out.push_back({QStringLiteral("slideScripts"), values.join(SlideSeparator), textArray(values)});
    }
    const QStringList tags = parseHashtags(_texts.value(Hashtags));
    out.push_back({Hashtags, tags.join(u','), textArray(tags)});
    // Written in the order of the chips, whatever order they were tapped in.
    QStringList ordered;
    for (const QString &key : _choices)
        if (_selected.contains(key)) ordered << key;
    out.push_back({QStringLiteral("platforms"), sortedJoined(_selected).join(u','), textArray(ordered), !_selected.isEmpty()});
    out.push_back({QStringLiteral("referenceImages"), _references.join(u','), textArray(_references)});
    return out;
}

QCoro::Task<bool> ReviewIdeaSheetController::saveNow() {
    _saveTimer.cancel();
    // The values are read now; the write waits for the saves before it, so an older save never
    // lands after a newer one, and each compares with what the one before it stored.
    std::vector<Entry> entries = snapshot();
    // The job gets copies and shared pointers instead of the sheet itself, so it can still finish
    // and record its result after the sheet is deleted.
    auto lastSaved = _lastSaved;
    auto saveHook = _hooks.save;
    const QString eventId = _item.eventId;
    auto chain = _saves;
    auto job = [entries = std::move(entries), lastSaved, saveHook, eventId]() -> QCoro::Task<bool> {
        Json changes = Json::object();
        for (const Entry &e : entries) {
            const QString stored = lastSaved->value(e.key);
            const bool known = lastSaved->contains(e.key);
            // A known key is skipped when it equals the stored form. An unknown key is skipped
            // only as an empty text; an unknown number is written, which is how the default
            // duration reaches the event.
            if ((known && stored == e.comparable) || (!known && e.comparable.isEmpty() && e.value.is_string())) continue;
            if (e.writable) changes[e.key.toStdString()] = e.value;
        }
        bool ok = true;
        // With nothing changed the hook is not called and the save counts as successful, so
        // generating an untouched idea goes straight on.
        if (!changes.empty()) {
            auto writing = saveHook(eventId, std::move(changes));
            ok = co_await std::move(writing);
        }
        // Recorded only after success. When a write fails the table stays as it was, and the next
        // save sends the same keys again.
        if (ok)
            for (const Entry &e : entries) lastSaved->insert(e.key, e.comparable);
        co_return ok;
    };
    QPointer self(this);
    auto running = chain->run(std::move(job));
    const bool ok = co_await std::move(running);
    // The sheet may have been closed or deleted during the wait; the result still goes to the
    // caller, but no state or timer is touched.
    if (!self || self->_disposed) co_return ok;
    self->_setSaveState(ok ? Saved : SaveHidden);
    self->_savedTimer.cancel();
    self->_savedTimer = platform::Clock::current().singleShot(SavedShown, [self] {
        // Hides the notice only if it still says Saved, so an edit made within those two seconds
        // keeps its Saving state.
        if (self && !self->_disposed && self->_saveState == Saved) self->_setSaveState(SaveHidden);
    });
    co_return ok;
}

void ReviewIdeaSheetController::_setSaveState(int state) {
    if (_saveState == state) return;
    _saveState = state;
    emit changed();
}

// ---- the ways out

void ReviewIdeaSheetController::generate() { platform::fireAndForget(generateNow(), QStringLiteral("[ReviewIdea] generate")); }

QCoro::Task<> ReviewIdeaSheetController::generateNow() {
    // A second tap while the first is still saving does nothing, so the opener's callback is not
    // started twice.
    if (_generating || _disposed) co_return;
    _generating = true;
    _failure.clear();
    emit changed();
    QPointer self(this);
    auto saving = saveNow();
    const bool ok = co_await std::move(saving);
    // If the person left by another way during the save, that choice stands and generation is not
    // started.
    if (!self || self->_disposed) co_return;
    if (!ok) {
        // Generating from the old idea would drop the person's edits: stay open with them.
        self->_generating = false;
        self->_failure = NotSavedText;
        emit self->changed();
        co_return;
    }
    auto then = self->_hooks.onGenerate;
    self->_closeThen(then);
}

void ReviewIdeaSheetController::discuss() { _closeThen(_hooks.onDiscuss); }

void ReviewIdeaSheetController::rejectIdea() { _closeThen(_hooks.onReject); }

void ReviewIdeaSheetController::closeSheet() { _closeThen({}); }

// The flag lets one exit win, so only one callback runs. Only generateNow has awaited a save by
// this point; for the other exits the write may still be running when the callback is called.
void ReviewIdeaSheetController::_closeThen(const std::function<void()> &then) {
    if (_closing) return;
    _closing = true;
    // The pending edit goes out before the sheet does.
    dispose();
    if (_hooks.close) _hooks.close();
    else platform::Navigator::instance().modals().closeTop();
    if (then) then();
}

void ReviewIdeaSheetController::dispose() {
    if (_disposed) return;
    // Read before the cancel, because afterwards the timer no longer tells whether an edit was
    // waiting.
    const bool pending = _saveTimer.isActive();
    _saveTimer.cancel();
    _savedTimer.cancel();
    // A QCoro task runs at once up to its first suspension, so the snapshot is taken here while
    // the fields still exist, and the rest needs only the shared objects.
    if (pending) platform::fireAndForget(saveNow(), QStringLiteral("[ReviewIdea] save on close"));
    _disposed = true;
}

} // namespace qh
