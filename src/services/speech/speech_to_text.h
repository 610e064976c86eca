#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <qcorotask.h>

namespace qh {

// A speech-to-text engine as dictation uses it: one listening session at a time, results as
// signals. Each result holds every word of the current utterance; a final one closes it.
class SpeechToText : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether recognition can run on this computer; asked once before the first listen.
    virtual QCoro::Task<bool> initialize() = 0;
    // Starts listening in the locale ("en_US"); false when it could not start.
    virtual QCoro::Task<bool> listen(QString localeId) = 0;
    // Why the last initialize or listen said no, in the person's words ("no microphone was
    // found…"); empty when the engine cannot tell.
    virtual QString unavailableReason() const { return {}; }
    // Stops listening; the last result may still arrive afterwards.
    virtual QCoro::Task<> stop() = 0;
    // Stops at once; nothing more arrives.
    virtual void cancel() = 0;

    // The engine of this platform: the default microphone, transcribed by the product server.
    static std::shared_ptr<SpeechToText> platformEngine();
    // The process's one engine, made on first use and kept while anyone holds it. Tests put
    // a scripted engine in its place with setShared().
    static std::shared_ptr<SpeechToText> shared();
    static void setShared(std::shared_ptr<SpeechToText> engine);

signals:
    void result(const QString &words, bool final);
    void error(const QString &message);
    // Listening ended on the engine's side (silence, end of the utterance, an error).
    void listeningEnded();
    // Recognition itself failed while listening; nothing more arrives until the next listen.
    void failed();
};

} // namespace qh
