/*
 * Turns text into audio through the server and plays it. speak() first stops earlier speech, then
 * awaits synthesize() and the replaceable play function in turn. Each stop() or speak() raises
 * _generation, so an older speak() that wakes up later sees it has been replaced and leaves the
 * speaking state alone.
 */
#include "services/speech/text_to_speech.h"

#include <QBuffer>
#include <QDebug>
#include <QPointer>
#include <QUrl>

#include "platform/async/result_slot.h"
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/media/media_engine.h"

namespace qh {

TextToSpeech::TextToSpeech(QObject *parent) : QObject(parent) {
    // Set as a plain function member, so another player can replace it without a subclass.
    play = [this](QByteArray bytes, QByteArray type) { return playWithQt(std::move(bytes), std::move(type)); };
}

TextToSpeech::~TextToSpeech() = default;

void TextToSpeech::setSpeaking(bool speaking) {
    if (_speaking == speaking) return;
    _speaking = speaking;
    emit speakingChanged();
}

// Static and free of shared state; failures, thrown ones included, are returned in error.
QCoro::Task<TextToSpeech::Audio> TextToSpeech::synthesize(QString text) {
    Audio audio;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(SpeechPath), Json{{"text", text.toStdString()}}, {},
                                       std::chrono::milliseconds(SynthesisTimeout));
        const ApiClient::Response response = co_await std::move(sending);
        if (response.status == 200) {
            audio.bytes = response.body;
            audio.type = response.header("Content-Type");
            audio.engine = QString::fromLatin1(response.header("X-Speech-Engine"));
        } else {
            const QString detail = json::string(parseJson(response.body), "detail");
            audio.error = detail.isEmpty() ? QStringLiteral("speech failed (%1)").arg(response.status) : detail;
        }
    } catch (const std::exception &e) {
        audio.error = QStringLiteral("speech failed: ") + QString::fromUtf8(e.what());
    }
    co_return audio;
}

QCoro::Task<bool> TextToSpeech::speak(QString text) {
    stop();
    const quint64 generation = ++_generation;
    QPointer self(this);
    setSpeaking(true);
    auto making = synthesize(text);
    const Audio audio = co_await std::move(making);
    // The pointer is checked first, since reading _generation needs a living object.
    if (!self) co_return false;
    if (generation != _generation) co_return false;  // stopped, or another speech began
    if (!audio.error.isEmpty()) {
        qDebug().noquote() << "[voice] speech failed:" << audio.error;
        setSpeaking(false);
        co_return false;
    }
    auto playing = play(audio.bytes, audio.type);
    const bool heard = co_await std::move(playing);
    // After a stop or a newer speech the flag belongs to someone else, so just the current speech
    // may clear it.
    if (self && generation == _generation) setSpeaking(false);
    co_return heard;
}

void TextToSpeech::stop() {
    // Raised before the signal, so a speak() woken by it already finds its number outdated.
    ++_generation;
    emit stopRequested();
    setSpeaking(false);
}

QCoro::Task<bool> TextToSpeech::playWithQt(QByteArray bytes, QByteArray type) {
    // Declared before the player, so it is destroyed after it: the player reads from this buffer
    // for as long as it lives.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    std::unique_ptr<media::Player> player(media::Player::create());
    player->setAudible(true);
    // The name tells the backend the container when it cannot sniff it.
    player->setSourceDevice(buffer.get(), QUrl(type.contains("wav") ? QStringLiteral("speech.wav") : QStringLiteral("speech.mp3")));
    auto ended = std::make_shared<platform::ResultSlot<bool>>();
    // The first outcome wins. A failure can arrive both as InvalidMedia and as an error, and a
    // stop can follow the end.
    const auto end = [ended](bool heard) {
        if (!ended->isSet()) ended->setValue(heard);
    };
    QObject::connect(player.get(), &media::Player::mediaStatusChanged, player.get(), [end](media::Player::MediaStatus status) {
        if (status == media::Player::EndOfMedia) end(true);
        else if (status == media::Player::InvalidMedia) end(false);
    });
    QObject::connect(player.get(), &media::Player::errorOccurred, player.get(), [end](media::Player::Error, const QString &message) {
        qDebug().noquote() << "[voice] playback failed:" << message;
        end(false);
    });
    // The player is the context object, so the connection disappears with it and a later stop does
    // not reach this playback.
    QObject::connect(this, &TextToSpeech::stopRequested, player.get(), [end] { end(false); });
    player->play();
    auto waiting = ended->wait();
    const bool heard = co_await std::move(waiting);
    // From the wait onwards this code uses locals and no member.
    player->stop();
    co_return heard;
}

} // namespace qh
