#pragma once
#include <QString>

#include "platform/json.h"

namespace qh {

// What the agent reads about the card behind a claimed run: the activity context text sent with
// the prompt, and the person's answer found in the prompt.
namespace run_context {

QString activityTurnContext(const Json &authorization, const Json &context, const QString &cardId,
                            const QString &prompt, const Json &run, const QString &title);
// The paragraph that follows the context for an episode of a video job.
QString videoEpisodeParagraph(const QString &cardId);
QString personAnswerOf(const QString &prompt);
bool isVideoEpisode(const Json &cardMap);
bool drivesVideo(const Json &cardMap);

} // namespace run_context
} // namespace qh
