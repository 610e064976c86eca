/*
 * Wraps the media module's microphone as an AudioInput and passes its sample and failure signals
 * on as its own.
 */
#include "services/speech/audio_input.h"

#include "platform/media/media_engine.h"

namespace qh {

namespace {

// The media module's microphone, opened when first asked about; without the module there is
// no input to record from.
class Microphone final : public AudioInput {
public:
    bool available() const override {
        media::Microphone *in = input();
        return in && in->available();
    }
    bool start() override {
        media::Microphone *in = input();
        return in && in->start(SampleRate);
    }
    void stop() override {
        // Goes to _input directly, so stopping a microphone that was never used does not open it.
        if (_input) _input->stop();
    }

private:
    media::Microphone *input() const {
        if (!_opened) {
            // Set before the attempt, so a null result is remembered and the module is not asked
            // again.
            _opened = true;
            _input = media::defaultMicrophone();
            if (_input) {
                // available() is const but may be the call that opens the input, while connect
                // needs a non-const receiver.
                auto *self = const_cast<Microphone *>(this);
                connect(_input.get(), &media::Microphone::samples, self, &AudioInput::samples);
                connect(_input.get(), &media::Microphone::failed, self, &AudioInput::failed);
            }
        }
        return _input.get();
    }

    mutable bool _opened = false;
    mutable std::unique_ptr<media::Microphone> _input;
};

} // namespace

std::unique_ptr<AudioInput> AudioInput::defaultMicrophone() { return std::make_unique<Microphone>(); }

} // namespace qh
