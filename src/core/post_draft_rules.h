#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

// How a social post draft document reads wherever it is shown or told: its text, its posting
// state and its platforms' names. The chat's draft card and the agent's draft context share
// these, so the agent sees a draft as the person does.
class PostDraftRules {
public:
    PostDraftRules() = delete;

    // The first of "content", "body", "caption", "description" that is a non-blank string.
    static QString textOf(const Json &doc);
    // The state key of a draft's status in the posting flow's words: "posted", "posting",
    // "partial", "failed", "scheduled", "approval", or empty for a draft not sent on yet.
    static QString recordState(const QString &status);
    // Known platform ids in their display form, each once, joined by " + ".
    static QString platformLabel(const QStringList &platforms);
};

} // namespace qh
