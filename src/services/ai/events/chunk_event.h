#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>

namespace qh {

// A piece of answer text; startsBlock begins a new text block.
class ChunkEvent final : public AnswerEngineEvent {
public:
    QString text;
    bool startsBlock = false;

    QString className() const override { return QStringLiteral("ChunkEvent"); }
};

} // namespace qh
