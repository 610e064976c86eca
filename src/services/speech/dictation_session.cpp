#include "services/speech/dictation_session.h"

#include <QDebug>
#include <QPointer>
#include "platform/async/result_slot.h"
#include "services/speech/dictation_target.h"
#include "services/speech/speech_to_text.h"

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
    _connections << connect(e, &SpeechToText::result, this, &DictationSession::onResult)
                 << connect(e, &SpeechToText::error, this, &DictationSession::onError)
                 << connect(e, &SpeechToText::listeningEnded, this, &DictationSession::onListeningEnded);
}

DictationSession::~DictationSession() {
    for (const auto &c : _connections) disconnect(c);
    if (_listening) _engine->cancel();
}

bool DictationSession::isMicrophoneError(const QString &error) {
    return error.contains(QLatin1String("permission"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("audio"), Qt::CaseInsensitive);
}

void DictationSession::notify() {
    if (_onUpdate) _onUpdate();
}

QCoro::Task<bool> DictationSession::start() {
    if (_listening || _starting) co_return true;
    QPointer<DictationSession> self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    _starting = true;
    try {
        if (!_available) {
            auto initializing = engine->initialize();
            const bool available = co_await std::move(initializing);
            if (!self) co_return false;
            _available = available;
        }
        if (!*_available) {
            _starting = false;
            co_return false;
        }
        // The words go where the cursor stands now.
        const QString text = _target->text();
        const int cursor = _target->cursor();
        const int at = cursor < 0 || cursor > text.size() ? int(text.size()) : cursor;
        _before = text.left(at);
        _after = text.mid(at);
        auto listening = engine->listen(_localeId);
        const bool started = co_await std::move(listening);
        if (!self) co_return false;
        _starting = false;
        if (!started) co_return false;
        _listening = true;
        _lastWords.reset();
        notify();
        co_return true;
    } catch (const std::exception &e) {
        if (self) _starting = false;
        qDebug().noquote() << "[dictation] start failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<> DictationSession::stop() {
    if (!_listening && !_finishing) co_return;
    if (_finishing) {
        // A stop is already waiting for the last words: wait with it.
        const auto waiting = _lastWords;
        if (waiting) {
            auto joining = waiting->wait();
            co_await std::move(joining);
        }
        co_return;
    }
    QPointer<DictationSession> self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    _finishing = true;
    auto lastWords = std::make_shared<platform::ResultSlot<void>>();
    _lastWords = lastWords;
    notify();
    platform::TimerHandle limit =
        platform::Clock::current().singleShot(FinishWait, [lastWords] { lastWords->setValue({}); });
    auto stopping = engine->stop();
    co_await std::move(stopping);
    if (self && _finishing) {
        auto arriving = lastWords->wait();
        co_await std::move(arriving);
    }
    limit.cancel();
    lastWords->setValue({});
    if (!self) co_return;
    _finishing = false;
    _listening = false;
    notify();
}

void DictationSession::discard() {
    const bool wasActive = _listening || _finishing;
    _listening = false;
    _finishing = false;
    if (_lastWords) _lastWords->setValue({});
    if (wasActive) _engine->cancel();
    notify();
}

void DictationSession::onResult(const QString &words, bool final) {
    if (!_listening && !_finishing) return;  // discarded, or never started
    place(words, final);
    if (final && _finishing && _lastWords) _lastWords->setValue({});
    notify();
}

void DictationSession::place(const QString &wordsIn, bool final) {
    const QString words = wordsIn.trimmed();
    QString lead, trail;
    if (!words.isEmpty()) {
        if (!_before.isEmpty() && !_before.back().isSpace()) lead = QStringLiteral(" ");
        if (!_after.isEmpty() && !_after.front().isSpace()) trail = QStringLiteral(" ");
    }
    const QString placed = _before + lead + words;
    _target->setText(placed + trail + _after, int(placed.size()));
    // A final result is fixed: the next utterance follows it.
    if (final) _before = placed;
}

void DictationSession::onError(const QString &error) {
    if (!_listening) return;
    qDebug().noquote() << "[dictation] recognition error:" << error;
    if (!isMicrophoneError(error)) return;
    _listening = false;
    _finishing = false;
    if (_lastWords) _lastWords->setValue({});
    _engine->cancel();
    notify();
    if (_onFatal) _onFatal(QStringLiteral("Microphone access issue: ") + error);
}

void DictationSession::onListeningEnded() {
    if (_finishing) return;  // the stop under way settles
    if (!_listening) return;
    _listening = false;
    notify();
}

} // namespace qh
