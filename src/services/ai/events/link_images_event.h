#pragma once
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/image_result.h"
#include <QList>

namespace qh {

// Images found for the answer's links.
class LinkImagesEvent final : public AnswerEngineEvent {
public:
    QList<ImageResult> images;

    QString className() const override { return QStringLiteral("LinkImagesEvent"); }
};

} // namespace qh
