#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include "services/ai/image_result.h"
#include "services/ai/source.h"

namespace qh {

// The assembled answer of the turn in view. Replaced as a whole, never changed in place.
struct SearchAgentResponse {
    QString query;
    QString answer;
    QList<QList<Source>> sources;
    QStringList followUpQuestions;
    QList<ImageResult> images;
};

} // namespace qh
