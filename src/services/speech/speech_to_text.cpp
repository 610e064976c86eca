/*
 * Hands out the process's speech engine: one set by setShared() comes first, else a weakly held
 * engine that is built when nobody holds one.
 */
#include "services/speech/speech_to_text.h"

#include "services/speech/audio_input.h"
#include "services/speech/recorded_speech_to_text.h"

namespace qh {

std::shared_ptr<SpeechToText> SpeechToText::platformEngine() {
    return std::make_shared<RecordedSpeechToText>(AudioInput::defaultMicrophone());
}

namespace {

std::weak_ptr<SpeechToText> &sharedEngine() {
    // Weak, so the engine goes away with its last user.
    static std::weak_ptr<SpeechToText> engine;
    return engine;
}
std::shared_ptr<SpeechToText> &pinnedEngine() {
    static std::shared_ptr<SpeechToText> engine;
    return engine;
}

} // namespace

std::shared_ptr<SpeechToText> SpeechToText::shared() {
    if (std::shared_ptr<SpeechToText> pinned = pinnedEngine()) return pinned;
    std::shared_ptr<SpeechToText> engine = sharedEngine().lock();
    if (!engine) {
        engine = platformEngine();
        sharedEngine() = engine;
    }
    return engine;
}

// A null engine removes the pin, and shared() returns to the weakly held one.
void SpeechToText::setShared(std::shared_ptr<SpeechToText> engine) { pinnedEngine() = std::move(engine); }

} // namespace qh
