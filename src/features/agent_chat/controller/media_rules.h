#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/chat/agent_chat_message.h"

// Readers and predicates of media generations: which tool, how long to wait, and where a
// finished execution lands in stored messages.
namespace qh::media_rules {

inline constexpr platform::Micros ImageMusicTimeout{900'000'000};
inline constexpr platform::Micros VideoTimeout{86'400'000'000};

// The tool name (any case) contains one of the marks.
bool toolNameHas(const QString &toolName, std::initializer_list<const char *> marks);
// A finished tool call whose preview says the media is still on the way.
bool awaitingAsyncMedia(const AnswerEngineEvent &call);
QString inferMediaToolNameFromText(const QString &text);
// Execution ids named in agent text, in order.
QStringList executionIdsInText(const QString &text);
platform::Micros mediaTimeoutForTool(const QString &toolName);
// A map given as a map or as the JSON text of one.
std::optional<Json> parseMetadata(const Json &value);
std::optional<QString> optionalString(const Json *value);
bool coerceBool(const Json *value);
bool awaitsMedia(const QString &mediaUrl, const QString &thumbnailUrl, const QString &reviewId,
                 const QStringList &pendingExecutionIds);
// The messages with the execution's tool calls patched (and its media event after each); none
// when no message names it.
std::optional<QList<AgentChatMessage>> patchExecutionInMessages(const QList<AgentChatMessage> &messages,
                                                               const QString &executionId,
                                                               const std::optional<Json> &mediaEvent,
                                                               const QString &status,
                                                               const std::optional<QString> &preview = std::nullopt);
// The song's generation ids in a card's context ("agent_music_…" only).
QStringList songGenerationIds(const std::optional<Json> &context);

} // namespace qh::media_rules
