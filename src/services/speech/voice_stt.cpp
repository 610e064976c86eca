/*
 * Lets several users share one speech engine by forwarding its signals to the current owner alone.
 * listen() takes the ownership, and the static owner pointer is the shared state that the signal
 * handlers, stop() and cancel() consult.
 */
#include "services/speech/voice_stt.h"

#include <QPointer>

namespace qh {

namespace {

// The wrapper that listened last; its results are the ones that count.
QPointer<VoiceStt> &currentOwner() {
    static QPointer<VoiceStt> owner;
    return owner;
}

} // namespace

VoiceStt::VoiceStt(std::shared_ptr<SpeechToText> engine, QObject *parent) : SpeechToText(parent), _engine(std::move(engine)) {
    SpeechToText *e = _engine.get();
    connect(e, &SpeechToText::result, this, [this](const QString &words, bool final) {
        if (owner() == this) emit result(words, final);
    });
    connect(e, &SpeechToText::error, this, [this](const QString &message) {
        if (owner() == this) emit error(message);
    });
    connect(e, &SpeechToText::listeningEnded, this, [this] {
        if (owner() != this) return;
        _listening = false;
        emit listeningEnded();
    });
    connect(e, &SpeechToText::failed, this, [this] {
        if (owner() != this) return;
        _listening = false;
        emit failed();
    });
}

VoiceStt::~VoiceStt() {
    // A wrapper that is not the owner must leave the engine alone, as another one may be using it.
    if (owner() == this && _listening) _engine->cancel();
}

const VoiceStt *VoiceStt::owner() { return currentOwner().data(); }

std::shared_ptr<VoiceStt> VoiceStt::onSharedEngine() { return std::make_shared<VoiceStt>(SpeechToText::shared()); }

QCoro::Task<bool> VoiceStt::initialize() {
    if (_initialized) co_return true;
    QPointer self(this);
    // A local copy keeps the engine alive if this wrapper is deleted during the wait.
    std::shared_ptr<SpeechToText> engine = _engine;
    auto initializing = engine->initialize();
    const bool available = co_await std::move(initializing);
    // Just a yes is remembered; after a no the next call asks the engine again.
    if (self) _initialized = available;
    co_return available;
}

QCoro::Task<bool> VoiceStt::listen(QString localeId) {
    QPointer self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    QPointer<VoiceStt> previous = currentOwner();
    // Changed before the engine is cancelled, so signals from that cancel do not reach the
    // previous owner, which gets a single listeningEnded by hand.
    currentOwner() = this;
    if (previous && previous != this && previous->_listening) {
        // Another box was dictating: its words so far are dropped and it hears that it ended.
        previous->_listening = false;
        engine->cancel();
        emit previous->listeningEnded();
    }
    auto listening = engine->listen(std::move(localeId));
    const bool started = co_await std::move(listening);
    // Another wrapper may have taken over during the wait; its state must not be mixed with this
    // one's.
    if (self && currentOwner() == self) self->_listening = started;
    co_return started;
}

QCoro::Task<> VoiceStt::stop() {
    // Once another wrapper owns the engine, a late stop from this one must not end the other's
    // dictation.
    if (owner() != this) co_return;
    QPointer self(this);
    std::shared_ptr<SpeechToText> engine = _engine;
    auto stopping = engine->stop();
    co_await std::move(stopping);
    if (self) self->_listening = false;
}

void VoiceStt::cancel() {
    if (owner() != this) return;
    _listening = false;
    _engine->cancel();
}

} // namespace qh
