#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace qh {

// Where dictation's sound comes from: 16-bit mono samples at 16 kHz, in pieces as they are
// recorded. The default microphone unless a test gives another source.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr int SampleRate = 16000;

    // Whether there is an input to record from.
    virtual bool available() const = 0;
    // Starts recording; false when the input could not be opened.
    virtual bool start() = 0;
    virtual void stop() = 0;

    // The system's default input through QtMultimedia.
    static std::unique_ptr<AudioInput> defaultMicrophone();

signals:
    void samples(const QByteArray &pcm);
    // The input stopped on its own (unplugged, refused); the text says why.
    void failed(const QString &message);
};

} // namespace qh
