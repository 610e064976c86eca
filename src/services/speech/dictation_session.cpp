/*
 * Keeps a text field showing the person's own text with the dictated words in the middle: prefix,
 * banked words, live utterance, suffix. Engine results reach onResult(), which updates these parts
 * and has render() write the whole text back. _lastRendered holds what was written, so a field
 * that differs from it was edited, and rebaseOnEdit() takes it as the new base. _active and
 * _stopping decide which results and engine events still count. The coroutines hold the engine by
 * shared_ptr and check a QPointer after a wait, because the session may be destroyed meanwhile.
 */
#include "services/speech/dictation_session.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/sleep_for.h"
#include "services/speech/dictation_target.h"
#include "services/speech/speech_to_text.h"
#include "services/speech/voice_stt.h"

namespace qh {

DictationSession::DictationSession(std::shared_ptr<SpeechToText> engine, std::shared_ptr<DictationTarget> target,
                                   Update onUpdate, Fatal onFatal, QString localeId, QObject *parent)
    : QObject(parent),
      _engine(std::move(engine)),
      _target(std::move(target)),
      _onUpdate(std::move(onUpdate)),
      _onFatal(std::move(onFatal)),
      _localeId(std::move(localeId)) {
    SpeechToText *e = _engine.get();
    // Kept so that the destructor can cut them before it cancels the engine, which is shared and
    // may outlive this session.
    _connections << connect(e, &SpeechToText::result, this, &DictationSession::onResult)
                 << connect(e, &SpeechToText::error, this, &DictationSession::onError)
                 << connect(e, &SpeechToText::listeningEnded, this, &DictationSession::onListeningEnded)
                 << connect(e, &SpeechToText::failed, this, [this] {
                        if (_active) fatal(QStringLiteral("Dictation stopped — the speech engine failed."));
                    });
}

DictationSession::~DictationSession() {
    // Comes first: a signal sent from within cancel() below must not reach a half-destroyed
    // session.
    for (const auto &c : _connections) disconnect(c);
    // Wakes a finishStop() that still waits for the last words, rather than leaving it to the time
    // limit.
    if (_finalWaiter) _finalWaiter->setValue({});
    if (_active || _stopping) _engine->cancel();
}

// Matches on a part of the text in any case: "Audio capture failed" counts, "no match" does not
// and is only logged by onError().
bool DictationSession::isMicrophoneError(const QString &error) {
    return error.contains(QLatin1String("permission"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("audio"), Qt::CaseInsensitive);
}

void DictationSession::notify() {
    if (_onUpdate) _onUpdate();
}

// ---- Text rules ----------------------------------------------------------------------------

QString DictationSession::join(const QStringList &pieces, bool keepLeft) {
    // Pieces are trimmed and blank ones dropped. With keepLeft the first piece keeps its
    // whitespace, since it is the person's text: "Hi " and "there" give "Hi there", with no second
    // space added.
    QString out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString piece = keepLeft && i == 0 ? pieces[i] : pieces[i].trimmed();
        if (piece.isEmpty()) continue;
        if (!out.isEmpty() && !out.back().isSpace()) out += u' ';
        out += piece;
    }
    return out;
}

// Gives a measure of progress through an utterance that does not move when the engine changes case
// or punctuation: "It's" and "its" both count 3.
QString DictationSession::letters(const QString &text) {
    QString out;
    for (const QChar c : text.toLower())
        if (c.isLetterOrNumber()) out += c;
    return out;
}

// Drops the first skipLetters letters and digits of the utterance. "hello big world" with 7 passes
// "hello" (5), then needs 2 more from "big", which leaves "g world". With nothing to skip the text
// comes back unchanged, spacing included.
QString DictationSession::visibleLive(const QString &live, int skipLetters) {
    if (skipLetters <= 0) return live;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = live.split(space, Qt::SkipEmptyParts);
    QStringList kept;
    int passed = 0;
    qsizetype i = 0;
    for (; i < words.size() && passed < skipLetters; ++i) {
        const QString &word = words[i];
        const int count = int(letters(word).size());
        if (passed + count <= skipLetters) {
            passed += count;
            continue;
        }
        // The count ends inside this word: keep it from its first letter beyond the count.
        int seen = 0;
        const int need = skipLetters - passed;
        qsizetype at = word.size();
        for (qsizetype j = 0; j < word.size(); ++j) {
            if (!word[j].isLetterOrNumber()) continue;
            if (seen == need) {
                at = j;
                break;
            }
            ++seen;
        }
        passed = skipLetters;
        const QString rest = word.mid(at);
        if (!rest.isEmpty()) kept << rest;
        ++i;
        break;
    }
    for (; i < words.size(); ++i) kept << words[i];
    return kept.join(u' ');
}

// Compares the distinct shared words with the longer word count, repeats included. "send the mail
// now" and "send a mail now" share 3 of 4, 0.75, and match; "no no no" and "no" give 1 of 3 and do
// not.
bool DictationSession::sameSpeech(const QString &a, const QString &b) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9' ]"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const auto wordsOf = [](const QString &t) { return t.toLower().replace(other, QStringLiteral(" ")).split(space, Qt::SkipEmptyParts); };
    const QStringList wa = wordsOf(a), wb = wordsOf(b);
    // Nothing to compare is no match; it also keeps the division below from being 0 by 0.
    if (wa.isEmpty() || wb.isEmpty()) return false;
    const QSet<QString> sa(wa.begin(), wa.end()), sb(wb.begin(), wb.end());
    const qsizetype shared = QSet<QString>(sa).intersect(sb).size();
    return double(shared) / double(std::max(wa.size(), wb.size())) >= 0.6;
}

// ---- The field -----------------------------------------------------------------------------

void DictationSession::takeInsertionPoint() {
    const QString text = _target->text();
    const int cursor = _target->cursor();
    const int at = cursor < 0 ? int(text.size()) : std::min(cursor, int(text.size()));
    // The person's text is split at the cursor; until the next call, dictated words grow between
    // these two parts.
    _prefix = text.left(at);
    _suffix = text.mid(at);
}

// With prefix "Hi", dictated "there" and suffix "Bob" the field becomes "Hi there Bob" and the
// cursor goes to 8, after the dictated words and before the separating space.
void DictationSession::render() {
    const QString dictated = join({_banked, visibleLive(_live, _skipLetters)});
    const QString head = join({_prefix, dictated}, true);
    const QString separator =
        !_suffix.isEmpty() && !dictated.isEmpty() && !_suffix.front().isSpace() ? QStringLiteral(" ") : QString();
    const QString text = head + separator + _suffix;
    // An unchanged text is not set again, which leaves the cursor where the person put it.
    if (text != _target->text()) _target->setText(text, int(head.size()));
    _lastRendered = text;
    notify();
}

// Makes the visible part of the utterance permanent. The skip count belongs to that utterance, so
// it goes back to 0 with it. With no live words this adds nothing, so callers need not check
// first.
void DictationSession::bank() {
    _banked = join({_banked, visibleLive(_live, _skipLetters)});
    _live.clear();
    _skipLetters = 0;
}

void DictationSession::rebaseOnEdit() {
    // What was shown now belongs to the person's text; the utterance in progress goes on at the
    // new cursor, without the letters already shown.
    const int shown = int(letters(visibleLive(_live, _skipLetters)).size());
    takeInsertionPoint();
    // The banked words are already part of the prefix or suffix just read; keeping them would
    // write them twice.
    _banked.clear();
    _carry.clear();
    // Adds to the count because the engine resends the utterance from its beginning. If "send the
    // mail" was shown (11 letters), a later "send the mail today" shows only "today".
    _skipLetters += shown;
    _lastRendered = _target->text();
}

// ---- Listening -----------------------------------------------------------------------------

QString DictationSession::unavailableReason() const { return _engine ? _engine->unavailableReason() : QString(); }

QCoro::Task<bool> DictationSession::start() {
    if (_active || _starting) co_return true;
    QPointer<DictationSession> self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    // A stop in progress still has to bank its words and end the engine's listening, so a new
    // start waits for it.
    if (const std::shared_ptr<platform::ResultSlot<void>> stopping = _pendingStop) {
        co_await stopping->wait();
        if (!self) co_return false;
        // Another start() may have gone ahead during the wait.
        if (_active || _starting) co_return true;
    }
    _starting = true;
    try {
        // Only success is remembered, so a start after a failed initialization tries again.
        if (!_initialized) {
            auto initializing = engine->initialize();
            const bool available = co_await std::move(initializing);
            if (!self) co_return false;
            _initialized = available;
        }
        if (!_initialized) {
            _starting = false;
            co_return false;
        }
        takeInsertionPoint();
        _banked.clear();
        _live.clear();
        _carry.clear();
        _skipLetters = 0;
        _lastRendered = _target->text();
        // Set before listen(), since onResult() drops words that arrive while the session is
        // neither active nor stopping.
        _active = true;
        auto listening = engine->listen(_localeId);
        const bool started = co_await std::move(listening);
        if (!self) co_return false;
        _starting = false;
        if (!started) {
            _active = false;
            qDebug().noquote() << "[dictation] start failed: the engine did not start listening";
            co_return false;
        }
        notify();
        co_return true;
    } catch (const std::exception &e) {
        if (self) {
            _starting = false;
            _active = false;
        }
        qDebug().noquote() << "[dictation] start failed:" << e.what();
        co_return false;
    }
}

void DictationSession::onResult(const QString &wordsIn, bool final) {
    if (!_active && !_stopping) return;  // discarded, or never started
    const QString words = wordsIn.trimmed();
    // After a restart the engine may still send the final version of the banked words.
    if (final && !_carry.isEmpty() && _live.isEmpty() && sameSpeech(words, _carry)) {
        // Swaps the banked wording for the final one instead of appending it: banked "send the
        // mail" and a final "Send the mail." leave just "Send the mail."
        if (_banked.endsWith(_carry)) _banked = _banked.left(_banked.size() - _carry.size()) + words;
        _carry.clear();
        render();
        if (_stopping && _finalWaiter) _finalWaiter->setValue({});
        return;
    }
    // Interim words belong to a new utterance, so the next final result is no longer a late
    // version of the banked one.
    if (!final && !words.isEmpty()) _carry.clear();
    // Must run before _live changes: the rebase counts the letters that were on screen, not those
    // of the new result.
    if (_target->text() != _lastRendered) rebaseOnEdit();
    // An empty result keeps the earlier live words, so an empty final still banks what was shown.
    if (!words.isEmpty()) _live = words;
    if (final) bank();
    render();
    // Released only after the last words are banked and written.
    if (final && _stopping && _finalWaiter) _finalWaiter->setValue({});
}

void DictationSession::onError(const QString &error) {
    if (!_active) return;
    qDebug().noquote() << "[dictation] recognition error:" << error;
    if (isMicrophoneError(error)) fatal(QStringLiteral("Microphone access issue: ") + error);
}

// A pause of the engine leads to a restart, while an end that stop() asked for does not. An engine
// other than VoiceStt, or one with no current owner, takes the restart path too.
void DictationSession::onListeningEnded() {
    if (!_active || _stopping) return;
    // Another text box took the engine: this dictation ends with what it wrote.
    if (auto *stt = dynamic_cast<VoiceStt *>(_engine.get()); stt && VoiceStt::owner() && VoiceStt::owner() != stt) {
        bank();
        render();
        _active = false;
        notify();
        return;
    }
    platform::fireAndForget(restart(), QStringLiteral("[dictation] restart"));
}

QCoro::Task<> DictationSession::restart() {
    // Several ended signals during one pause or one pending listen() lead to a single restart.
    if (_restarting) co_return;
    _restarting = true;
    QPointer<DictationSession> self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    co_await platform::sleepFor(RestartPause);
    if (!self) co_return;
    // Stopped or discarded during the pause.
    if (!_active) {
        _restarting = false;
        co_return;
    }
    if (_target->text() != _lastRendered) rebaseOnEdit();
    // Taken before bank() clears _live, so that onResult() can recognise a late final version of
    // these words.
    _carry = visibleLive(_live, _skipLetters);
    bank();
    render();
    bool started = false;
    QString why = QStringLiteral("the engine did not start listening");
    try {
        auto listening = engine->listen(_localeId);
        started = co_await std::move(listening);
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _restarting = false;
    if (!started) {
        qDebug().noquote() << "[dictation] restart failed:" << why;
        // A stop or discard during listen() makes the failure irrelevant to the person.
        if (_active) fatal(QStringLiteral("Speech recognition is no longer available."));
    }
}

// Ends the dictation but keeps the words shown so far, interim ones included.
void DictationSession::fatal(const QString &message) {
    bank();
    render();
    // Cleared before cancel(), so results or an ended signal it may cause are ignored and start no
    // restart.
    _active = false;
    _engine->cancel();
    notify();
    // Called last, when the text is written and the session already reports that it is off.
    if (_onFatal) _onFatal(message);
}

QCoro::Task<> DictationSession::stop() {
    // A second caller waits for the stop in progress instead of stopping the engine twice.
    if (const std::shared_ptr<platform::ResultSlot<void>> pending = _pendingStop) {
        co_await pending->wait();
        co_return;
    }
    if (!_active) co_return;
    QPointer<DictationSession> self(this);
    auto done = std::make_shared<platform::ResultSlot<void>>();
    _pendingStop = done;
    auto finishing = finishStop();
    co_await std::move(finishing);
    done->setValue({});
    if (self && _pendingStop == done) _pendingStop.reset();
}

QCoro::Task<> DictationSession::finishStop() {
    QPointer<DictationSession> self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    // From here onResult() still takes words because of _stopping, while onListeningEnded() no
    // longer restarts.
    _active = false;
    _stopping = true;
    auto finalWaiter = std::make_shared<platform::ResultSlot<void>>();
    _finalWaiter = finalWaiter;
    notify();
    // The timer holds the slot and not the session, so it may fire after the session is gone. It
    // limits the wait for the last words, not the engine's own stop().
    platform::TimerHandle limit =
        platform::Clock::current().singleShot(FinishWait, [finalWaiter] { finalWaiter->setValue({}); });
    try {
        auto stopping = engine->stop();
        co_await std::move(stopping);
        // A discard() while the engine was stopping clears _stopping, and then there are no last
        // words to wait for.
        if (self && _stopping) co_await finalWaiter->wait();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[dictation] stop failed:" << e.what();
    }
    limit.cancel();
    finalWaiter->setValue({});
    if (!self) co_return;
    if (_finalWaiter == finalWaiter) _finalWaiter.reset();
    if (!_stopping) co_return;  // discarded meanwhile
    // If no final result came in time, the interim words are kept as they stand.
    bank();
    render();
    _stopping = false;
    notify();
}

// Writes nothing to the field, so words already shown stay. Clearing _stopping also tells a
// waiting finishStop() to leave the text alone.
void DictationSession::discard() {
    // Read before the flags are cleared; an idle session must not cancel an engine that others may
    // share.
    const bool wasActive = _active || _stopping;
    _active = false;
    _stopping = false;
    if (_finalWaiter) {
        _finalWaiter->setValue({});
        _finalWaiter.reset();
    }
    if (wasActive) _engine->cancel();
    notify();
}

} // namespace qh

namespace qh {

namespace {

// Each function may be empty: the text then reads as empty, the cursor as -1, which the session
// takes as the end, and writes are dropped.
class FunctionTarget final : public DictationTarget {
public:
    FunctionTarget(std::function<QString()> text, std::function<int()> cursor, std::function<void(const QString &, int)> set)
        : _text(std::move(text)), _cursor(std::move(cursor)), _set(std::move(set)) {}
    QString text() const override { return _text ? _text() : QString(); }
    int cursor() const override { return _cursor ? _cursor() : -1; }
    void setText(const QString &text, int cursor) override {
        if (_set) _set(text, cursor);
    }

private:
    std::function<QString()> _text;
    std::function<int()> _cursor;
    std::function<void(const QString &, int)> _set;
};

} // namespace

std::shared_ptr<DictationTarget> DictationTarget::of(std::function<QString()> text, std::function<int()> cursor,
                                                     std::function<void(const QString &, int)> setText) {
    return std::make_shared<FunctionTarget>(std::move(text), std::move(cursor), std::move(setText));
}

} // namespace qh
