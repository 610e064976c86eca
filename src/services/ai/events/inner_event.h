#pragma once
#include <QList>
#include <QStringList>
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/link.h"

namespace qh {

// Inner analysis section of a guidance answer. automaticPatterns maps "coreBeliefs",
// "thoughtPatterns" and "behavioralLoops" (in that order) to lists of texts.
class InnerEvent final : public AnswerEngineEvent {
public:
    QString analysis;
    QStringList dominantCenters;
    Json automaticPatterns = Json::object();
    QString consciousAction;
    QList<Link> links;

    static std::shared_ptr<const InnerEvent> fromJson(const Json &json);  // throws EventFormatError
    QString className() const override { return QStringLiteral("InnerEvent"); }
};

} // namespace qh
