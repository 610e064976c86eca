/*
 * Holds the editing state of one segment's transcript, from loading through editing, voice tagging
 * and saving. start() fixes the segment and runs _load(), which passes the document to
 * applyDocument(); the setters then compare the typed text with the loaded text, and save() sends
 * what outgoing() builds. A transcript with speaker turns is edited through _turnTexts, which runs
 * parallel to _turns by index; otherwise the plain text is edited. Loading, saving and tagging are
 * coroutines that check the object still exists before touching it after an await.
 */
#include "features/recordings/transcript_editor_state.h"

#include <QColor>
#include <QVariantMap>

#include "features/recordings/recordings_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/recordings/recording_transcription_client.h"

namespace qh {

namespace {

// A present value of another type than text fails the read.
QString textAt(const Json &doc, const char *key) {
    const Json *v = json::member(doc, key);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) throw std::runtime_error(std::string("transcript: ") + key + " is not text");
    return QString::fromStdString(v->get<std::string>());
}

// A missing or null list is empty, but another type throws. Elements that are not objects are
// dropped and the rest close up: [{a}, 5, {b}] gives a at 0 and b at 1. Later code relies on each
// element being an object, since Json::value() throws on anything else.
std::vector<Json> mapsIn(const Json *list) {
    std::vector<Json> out;
    if (!list || list->is_null()) return out;
    if (!list->is_array()) throw std::runtime_error("transcript: a list is not a list");
    for (const Json &e : *list)
        if (e.is_object()) out.push_back(e);
    return out;
}

QString turnText(const Json &turn) { return json::text(turn, "text"); }

} // namespace

TranscriptEditorState::TranscriptEditorState(QObject *parent) : QObject(parent) {}

void TranscriptEditorState::say(const QString &title, const QString &message) {
    emit toast(title, message);
    if (_controller) _controller->notify(title, message);
}

// Before start() this looks the segment up in the controller each time; afterwards it answers the
// stored copy, so the segment being edited stays the same while the controller's list changes.
std::optional<RecordingSegment> TranscriptEditorState::segment() const {
    if (_segment) return _segment;
    if (!_controller) return std::nullopt;
    const RecordingSegment *s = _controller->segmentById(_recordingId, _segmentId);
    return s ? std::optional<RecordingSegment>(*s) : std::nullopt;
}

// The controller and both ids must be set beforehand, as the lookup happens once here. _segment is
// filled before _load(), which returns without reading when it is empty.
void TranscriptEditorState::start() {
    if (_started) return;
    _started = true;
    _segment = segment();
    platform::fireAndForget(_load(), QStringLiteral("[transcript editor] load"));
}

QCoro::Task<> TranscriptEditorState::_load() {
    QPointer self(this);
    if (!_controller || !_segment) co_return;
    std::optional<Json> doc;
    try {
        auto loading = _controller->loadTranscript(*_segment);
        doc = co_await std::move(loading);
    } catch (const std::exception &e) {
        // A failed read keeps the loading ring (the editor has nothing to show).
        qDebug().noquote() << "[transcript editor] load failed:" << e.what();
        co_return;
    }
    // The editor may have been closed during the read, so no member may be touched before this
    // check.
    if (!self) co_return;
    try {
        // No document is treated as an empty one, so applyDocument() still runs, ends the loading
        // state and leaves an empty editor.
        applyDocument(doc.value_or(Json::object()));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[transcript editor] load failed:" << e.what();
    }
}

// textAt() and mapsIn() can throw, so all they read goes into locals before the first member is
// assigned. A malformed document therefore leaves the previous state whole, with _loading
// unchanged.
void TranscriptEditorState::applyDocument(const Json &doc) {
    const QString transcript = textAt(doc, "transcript");
    const QString editedText = textAt(doc, "editedTranscript");
    // Non-empty edited text wins over the transcript, and the same test sets _edited below.
    const QString shown = !editedText.isEmpty() ? editedText : transcript;
    std::vector<Json> turns = mapsIn(json::member(doc, "speakerTurns"));
    const Json *emotion = json::member(doc, "emotion");
    std::vector<Json> top = emotion && emotion->is_object() ? mapsIn(json::member(*emotion, "top")) : std::vector<Json>{};
    const QString status = json::member(doc, "emotionStatus") ? textAt(doc, "emotionStatus") : QStringLiteral("none");
    const Json *sentiment = json::member(doc, "sentimentAverage");
    QStringList topics;
    if (const Json *t = json::member(doc, "topics"); t && t->is_array())
        for (const Json &e : *t) topics << json::scalarText(&e);

    _originalText = shown;
    _plainText = shown;
    _edited = !editedText.isEmpty();
    _turns = std::move(turns);
    _topEmotions = std::move(top);
    _emotionStatus = status.isEmpty() ? QStringLiteral("none") : status;
    _sentimentAverage = sentiment && sentiment->is_object() ? std::optional<Json>(*sentiment) : std::nullopt;
    _topics = topics;
    // Rebuilt with one entry per turn in the same order; setTurnText(), _recomputeDirty() and
    // outgoing() all depend on that pairing.
    _turnTexts.clear();
    for (const Json &turn : _turns) _turnTexts << turnText(turn);
    _loading = false;
    _dirty = false;
    // Signals go out only after every member is set, so a slot that reads the state back sees one
    // consistent document.
    emit loaded();
    emit turnsChanged();
    emit changed();
}

void TranscriptEditorState::setPlainText(const QString &text) {
    _plainText = text;
    _recomputeDirty();
}

void TranscriptEditorState::setTurnText(int index, const QString &text) {
    if (index < 0 || index >= _turnTexts.size()) return;
    _turnTexts[index] = text;
    _recomputeDirty();
}

// Dirtiness comes from comparing texts, so undoing an edit clears it: "hello" to "hello!" sets the
// flag, and back to "hello" resets it. changed() is emitted only when the flag flips, not on each
// keystroke.
void TranscriptEditorState::_recomputeDirty() {
    bool dirty = false;
    if (hasTurns()) {
        for (size_t i = 0; i < _turns.size() && !dirty; ++i) dirty = _turnTexts.value(int(i)) != turnText(_turns[i]);
    } else {
        dirty = _plainText != _originalText;
    }
    if (dirty == _dirty) return;
    _dirty = dirty;
    emit changed();
}

// More than a getter: it also moves the baseline, writing the typed text into _originalText or
// _turns, so later comparisons run against what was handed out. Call it only as part of a save.
std::pair<QString, std::optional<Json>> TranscriptEditorState::outgoing() {
    if (!hasTurns()) {
        _originalText = _plainText;
        return {_plainText, std::nullopt};
    }
    Json list = Json::array();
    QStringList lines;
    for (size_t i = 0; i < _turns.size(); ++i) {
        const QString text = _turnTexts.value(int(i));
        Json &turn = _turns[i];
        turn["text"] = text.toStdString();
        // Each turn is rebuilt from a fixed set of keys, so any other key in the loaded turn is
        // not sent. Absent values go out as null, and isAvatar as a plain boolean.
        list.push_back(Json{{"speaker", turn.value("speaker", Json())},
                            {"speakerId", turn.value("speakerId", Json())},
                            {"label", turn.value("label", Json())},
                            {"isAvatar", json::isTrue(turn, "isAvatar")},
                            {"start", turn.value("start", Json())},
                            {"end", turn.value("end", Json())},
                            {"text", text.toStdString()}});
        // A blank turn stays in the list but adds no line to the joined text: "Hi", "  " and "Bye
        // " give "Hi" and "Bye" on two lines.
        if (!text.trimmed().isEmpty()) lines << text.trimmed();
    }
    return {lines.join(u'\n'), list};
}

// A QCoro task runs at once up to its first suspension, so _saving is set before this returns and
// a second call during the save does nothing.
void TranscriptEditorState::save() {
    if (_saving) return;
    platform::fireAndForget(_save(), QStringLiteral("[transcript editor] save"));
}

QCoro::Task<> TranscriptEditorState::_save() {
    QPointer self(this);
    _saving = true;
    emit changed();
    auto [text, turns] = outgoing();
    QString failure;
    try {
        // Thrown inside the try so that a missing controller or segment takes the same way out as
        // a failed write, which resets _saving and shows the message.
        if (!_controller || !_segment) throw std::runtime_error("The transcript is not open.");
        auto saving = _controller->saveEditedTranscript(*_segment, text, turns);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // An empty failure means success further down, so an exception without a message needs
        // some text here or it would be announced as saved.
        if (failure.isEmpty()) failure = QStringLiteral("Please try again.");
    }
    if (!self) co_return;
    _saving = false;
    if (failure.isEmpty()) {
        _dirty = false;
        // Blank text counts as no edit, in line with applyDocument(), where an empty
        // editedTranscript leaves _edited false.
        _edited = !text.trimmed().isEmpty();
        emit changed();
        say(QStringLiteral("Saved"), QStringLiteral("Your edits are saved."));
    } else {
        emit changed();
        say(QStringLiteral("Couldn't save"), failure);
    }
}

// Also tells the person why when the answer is no, so call it in response to an action, not to
// compute a button's state.
bool TranscriptEditorState::canTag() {
    if (_segment && _segment->transcriptId && !_segment->transcriptId->isEmpty()) return true;
    say(QStringLiteral("Not ready"), QStringLiteral("This transcript is still being prepared — try again shortly."));
    return false;
}

void TranscriptEditorState::tagAsSelf(int index) {
    platform::fireAndForget(_tag(index, true, std::nullopt), QStringLiteral("[transcript editor] tag"));
}

void TranscriptEditorState::tagWithName(int index, const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    platform::fireAndForget(_tag(index, false, trimmed), QStringLiteral("[transcript editor] tag"));
}

// Here self is the flag for the person's own voice, which is why the pointer to this object is
// called guard. label is empty in that case and holds the trimmed name otherwise.
QCoro::Task<> TranscriptEditorState::_tag(int index, bool self, std::optional<QString> label) {
    QPointer guard(this);
    if (!_segment || !_segment->transcriptId) co_return;
    auto tagging = RecordingSpeakerClient::tagTurn(_segment->recordingId, _segment->id, *_segment->transcriptId, index, label, self);
    const std::optional<Json> answer = co_await std::move(tagging);
    if (!guard) co_return;
    // The mere presence of an "error" key makes the answer a failure, whatever its value. No
    // answer at all leaves the error text empty and ends in the general message.
    if (answer && answer->is_object() && !answer->contains("error")) {
        applyTagAnswer(*answer);
        say(self ? QStringLiteral("Marked as your voice") : QStringLiteral("Voice tagged"),
                   QStringLiteral("Quarnhold will recognize this voice in your future recordings."));
        co_return;
    }
    const QString error = answer ? json::text(*answer, "error") : QString();
    if (error == QLatin1String("voice_not_ready"))
        say(QStringLiteral("Not ready"), QStringLiteral("This voice is still being identified — try again shortly."));
    else
        say(QStringLiteral("Couldn't tag"), QStringLiteral("Please try again."));
}

// Pairs turns by position after dropping non-objects, as mapsIn() did on loading. With five turns
// and three answered, the last two keep their speakers. Only speaker fields change, so unsaved
// text and the dirty flag are unaffected; a label missing from the answer becomes null.
void TranscriptEditorState::applyTagAnswer(const Json &answer) {
    std::vector<Json> answered;
    if (const Json *t = json::member(answer, "turns"); t && t->is_array())
        for (const Json &e : *t)
            if (e.is_object()) answered.push_back(e);
    for (size_t i = 0; i < _turns.size() && i < answered.size(); ++i) {
        _turns[i]["speakerId"] = answered[i].value("speakerId", Json());
        _turns[i]["label"] = answered[i].value("label", Json());
        _turns[i]["isAvatar"] = json::isTrue(answered[i], "isAvatar");
    }
    emit turnsChanged();
}

// A label wins. Numeric speakers count from zero and are shown from one, so 0 reads "Speaker 1"; a
// text value such as "B" reads "Speaker B".
QString TranscriptEditorState::speakerLabel(const Json &turn) {
    const QString label = json::scalarText(turn, "label");
    if (!label.isEmpty()) return label;
    const Json *speaker = json::member(turn, "speaker");
    if (!speaker || speaker->is_null()) return QStringLiteral("Speaker");
    if (speaker->is_number()) return QStringLiteral("Speaker ") + QString::number(qint64(speaker->get<double>()) + 1);
    return QStringLiteral("Speaker ") + json::scalarText(speaker);
}

// Unlike speakerLabel() this has no fallback: an unlabelled turn or an index out of range gives
// empty text.
QString TranscriptEditorState::labelOf(int index) const {
    return index >= 0 && size_t(index) < _turns.size() ? json::scalarText(_turns[size_t(index)], "label") : QString();
}

// Statuses not listed, among them "none" and "done", give empty text.
QString TranscriptEditorState::emotionBanner(const QString &status) {
    if (status == QLatin1String("pending") || status == QLatin1String("processing")) return QStringLiteral("Reading your vocal tone…");
    if (status == QLatin1String("no_self_voice"))
        return QStringLiteral("Tap a turn below and choose “This is me” to unlock your vocal emotion.");
    if (status == QLatin1String("failed")) return QStringLiteral("Couldn't read vocal emotion for this clip.");
    if (status == QLatin1String("insufficient_credits")) return QStringLiteral("Out of credits for vocal-emotion analysis.");
    return {};
}

// Raises only the first character: "very positive" becomes "Very positive".
QString TranscriptEditorState::titleCase(const QString &text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The text comes from _turns, so typing held in _turnTexts appears here only once outgoing() has
// written it back.
QVariantList TranscriptEditorState::turns() const {
    QVariantList out;
    for (size_t i = 0; i < _turns.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"), speakerLabel(_turns[i])},
                               {QStringLiteral("isAvatar"), json::isTrue(_turns[i], "isAvatar")},
                               {QStringLiteral("text"), turnText(_turns[i])}});
    return out;
}

QVariantList TranscriptEditorState::chips() const {
    QVariantList out;
    // An invalid colour marks the chip as a hint. A sentiment other than positive or negative
    // takes that route: "neutral" gives "Neutral tone" with hint true.
    const auto chip = [&](const QString &text, const QColor &color) {
        out.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("color"), color}, {QStringLiteral("hint"), !color.isValid()}});
    };
    // The limit counts entries, not chips, so one nameless emotion among the first four leaves
    // three chips. Emotions come first, then the tone, then up to four topics, nine chips at most.
    if (_emotionStatus == QLatin1String("done"))
        for (size_t i = 0; i < _topEmotions.size() && i < 4; ++i) {
            const QString name = json::scalarText(_topEmotions[i], "name");
            if (!name.isEmpty()) chip(QStringLiteral("🎙 ") + name, QColor(0x8B, 0x5C, 0xF6));
        }
    if (_sentimentAverage) {
        const QString sentiment = json::scalarText(*_sentimentAverage, "sentiment");
        if (!sentiment.isEmpty())
            chip(titleCase(sentiment) + QStringLiteral(" tone"), sentiment == QLatin1String("positive")   ? QColor(0x22, 0xC5, 0x5E)
                                                                 : sentiment == QLatin1String("negative") ? QColor(0xEF, 0x44, 0x44)
                                                                                                          : QColor());
    }
    for (int i = 0; i < _topics.size() && i < 4; ++i) chip(_topics[i], QColor(0x06, 0xB6, 0xD4));
    return out;
}

QString TranscriptEditorState::banner() const { return emotionBanner(_emotionStatus); }

} // namespace qh
