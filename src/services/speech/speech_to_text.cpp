#include "services/speech/speech_to_text.h"

#include "services/speech/audio_input.h"
#include "services/speech/recorded_speech_to_text.h"

namespace qh {

std::shared_ptr<SpeechToText> SpeechToText::platformEngine() {
    return std::make_shared<RecordedSpeechToText>(AudioInput::defaultMicrophone());
}

} // namespace qh
