#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

// One question of the questionnaire with the person's answer ("" when unanswered).
struct PreferencesModel {
    QString question;
    QString description;
    QStringList options;  // empty for a free-text question
    QString selectedAnswer;
    // Used by the onboarding questions, which share this table; not stored.
    bool multiSelect = false;
    bool allowOther = false;

    // {"question", "description", "options", "selectedAnswer"}.
    Json toJson() const;
};

} // namespace qh
