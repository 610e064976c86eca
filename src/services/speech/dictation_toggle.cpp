#include "services/speech/dictation_toggle.h"

#include <QDebug>
#include <QPointer>
#include "platform/time/clock.h"
#include "services/speech/speech_to_text.h"

namespace qh {

DictationToggle::DictationToggle(ErrorCallback onError, QObject *parent)
    : QObject(parent), _onError(std::move(onError)) {}

void DictationToggle::setListening(bool listening) {
    _listening = listening;
    emit changed();
}

QCoro::Task<> DictationToggle::toggle() {
    if (_listening) {
        co_await stop();
        co_return;
    }
    QPointer self(this);
    setListening(true);
    _startedAt = platform::Clock::current().now();
    _active = true;
    const bool started = co_await startRecognition();
    if (!self) co_return;
    if (!started) {
        _active = false;
        setListening(false);
        if (_onError) _onError(unavailableMessage());
    }
}

QCoro::Task<> DictationToggle::stop() {
    if (!_listening && !_active) co_return;
    QPointer self(this);
    setListening(false);
    co_await finishRecognition();
    if (!self) co_return;
    _active = false;
    const double seconds = double(platform::Clock::current().now().micros() - _startedAt.micros()) / 1e6;
    qDebug().noquote() << "[dictation] dictated for" << seconds << "s";
    emit changed();
}

void DictationToggle::requestToggle() { toggle(); }
void DictationToggle::requestStop() { stop(); }

QCoro::Task<bool> DictationToggle::startRecognition() {
    // The same engine the composer's dictation asks; without a recogniser it is unavailable.
    std::shared_ptr<SpeechToText> engine = SpeechToText::platformEngine();
    auto initializing = engine->initialize();
    co_return co_await std::move(initializing);
}
QCoro::Task<> DictationToggle::finishRecognition() { co_return; }

} // namespace qh
