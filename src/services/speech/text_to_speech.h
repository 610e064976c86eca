#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace qh {

// Speech out on this desktop: the product server speaks the text (through the person's speech
// endpoint, else espeak-ng on this computer) and the audio plays on the default output.
class TextToSpeech : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool speaking READ speaking NOTIFY speakingChanged)
public:
    explicit TextToSpeech(QObject *parent = nullptr);
    ~TextToSpeech() override;

    struct Audio {
        QByteArray bytes;
        QByteArray type;  // "audio/mpeg", "audio/wav"
        QString engine;   // "endpoint" or "espeak-ng"
        QString error;    // empty when there is audio
    };
    static constexpr const char *SpeechPath = "/api/speech/synthesize";
    static constexpr std::chrono::seconds SynthesisTimeout{90};

    // The spoken audio of text, from the server.
    static QCoro::Task<Audio> synthesize(QString text);

    // Speaks text and finishes when the speech has ended, failed or was stopped; false unless
    // it was heard to its end.
    QCoro::Task<bool> speak(QString text);
    // Ends the speech at once.
    void stop();
    bool speaking() const { return _speaking; }

    // Plays audio to its end (true) or until it fails or stops (false). The default player
    // uses QtMultimedia; tests give their own.
    std::function<QCoro::Task<bool>(QByteArray bytes, QByteArray type)> play;

signals:
    void speakingChanged();
    // The player is asked to stop (for a player given by a test).
    void stopRequested();

private:
    QCoro::Task<bool> playWithQt(QByteArray bytes, QByteArray type);
    void setSpeaking(bool speaking);

    bool _speaking = false;
    quint64 _generation = 0;
};

} // namespace qh
