/*
 * Carries web sources as a list of groups, which StoredEventList flattens into one list when
 * storing them.
 */
#pragma once
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/source.h"
#include <QList>

namespace qh {

// Web sources, in groups.
class SourcesEvent final : public AnswerEngineEvent {
public:
    QList<QList<Source>> sources;

    QString className() const override { return QStringLiteral("SourcesEvent"); }
};

} // namespace qh
