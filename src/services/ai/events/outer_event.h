#pragma once
#include <QList>
#include <QStringList>
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/link.h"

namespace qh {

// Practical-steps section of a guidance answer.
class OuterEvent final : public AnswerEngineEvent {
public:
    QStringList practicalSteps;
    QList<Link> links;

    static std::shared_ptr<const OuterEvent> fromJson(const Json &json);  // throws EventFormatError
    // A text gives a one-entry list, a list the text of each entry, anything else nothing.
    static QStringList textList(const Json *value);
    // Each entry of "links" (a list) as a Link.
    static QList<Link> linksOf(const Json &json);
    static Json linksJson(const QList<Link> &links);
    QString className() const override { return QStringLiteral("OuterEvent"); }
};

} // namespace qh
