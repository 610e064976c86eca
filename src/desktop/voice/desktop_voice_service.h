#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace qh {

class TextToSpeech;

// Global hot keys (push-to-talk, summon agent) and speech output. Once per process.
// Still to come: global hot keys for summon and push-to-talk, dictation into the composer, and
// the watcher that reads the next reply aloud (it needs the chat controller).
class DesktopVoiceService {
public:
    static DesktopVoiceService &instance();

    void start();
    // Control+M: opens the agent dock; listening would start or stop here.
    void pushToTalk();
    bool isStarted() const { return _started; }

    // Speaks a reply after cleaning it for speech; nothing when speech is not ready.
    QCoro::Task<> speak(QString text);
    // Stops speech at once.
    QCoro::Task<> stopSpeaking();
    bool ttsReady() const { return _ttsReady; }
    bool speaking() const { return _speaking; }
    TextToSpeech &tts() { return *_tts; }

    // A reply as it is read aloud: no code, links by their words, no markdown marks, at most
    // about 700 characters.
    static QString cleanForSpeech(const QString &reply);

    // Registers one global hot key; empty text on success, else why not. This desktop has no
    // global hot key service, so each registration reports that.
    std::function<QString(const QString &name)> registerHotKey;

    DesktopVoiceService();
    ~DesktopVoiceService();

private:
    bool _started = false;
    bool _ttsReady = false;
    bool _speaking = false;
    std::unique_ptr<TextToSpeech> _tts;
};

} // namespace qh
