#pragma once
#include <QString>
#include <functional>

namespace qh {

// Global hot keys (push-to-talk, summon agent) and speech output. Once per process.
// Still to come: global hot keys for summon and push-to-talk, dictation into the composer, reading the next reply aloud.
class DesktopVoiceService {
public:
    static DesktopVoiceService &instance();

    void start();
    // Control+M: opens the agent dock; listening would start or stop here.
    void pushToTalk();
    bool isStarted() const { return _started; }

    // Registers one global hot key; empty text on success, else why not. This desktop has no
    // global hot key service, so each registration reports that.
    std::function<QString(const QString &name)> registerHotKey;

    DesktopVoiceService();

private:
    bool _started = false;
};

} // namespace qh
