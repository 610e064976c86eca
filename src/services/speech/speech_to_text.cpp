#include "services/speech/speech_to_text.h"

namespace qh {

namespace {

class UnavailableSpeechToText final : public SpeechToText {
public:
    QCoro::Task<bool> initialize() override { co_return false; }
    QCoro::Task<bool> listen(QString) override { co_return false; }
    QCoro::Task<> stop() override { co_return; }
    void cancel() override {}
};

} // namespace

std::shared_ptr<SpeechToText> SpeechToText::platformEngine() { return std::make_shared<UnavailableSpeechToText>(); }

} // namespace qh
