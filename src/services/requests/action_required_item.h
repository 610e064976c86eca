#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

struct ApprovalEvent;

// An event map that cannot be read as an item: a field holds the wrong kind of value.
class ActionRequiredItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ActionWidgetType { approval, contentSuggestion, buttons, mcq, textInput, rating, mediaPreview, info, interactionApproval };

ActionWidgetType parseWidgetType(const std::optional<QString> &text);
QString toString(ActionWidgetType type);

struct ActionWidgetOption {
    QString label;
    QString value;
    bool operator==(const ActionWidgetOption &) const = default;
};

struct ActionWidgetConfig {
    QList<ActionWidgetOption> options;
    bool allowMultiple = false;
    std::optional<QString> placeholder;
    qint64 maxLength = 500;
    qint64 maxRating = 5;
    std::optional<QString> mediaUrl;
    std::optional<QString> mediaType;
    QStringList mediaUrls;
    std::optional<QString> contentType;
    std::optional<QString> interactionType;
    std::optional<QString> interactionPlatform;
    std::optional<QString> targetAvatarId;
    std::optional<QString> targetAvatarName;
    std::optional<QString> postId;
    std::optional<QString> targetPostUrl;
    // The direct-message conversation an interaction approval opens.
    std::optional<QString> interactionConversationId;
    std::optional<QString> interactionReason;
    std::optional<QString> lastError;
    std::optional<QString> trackTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> regenSlot;
    std::optional<QString> userNotes;
    std::optional<QString> contentTitle;
    std::optional<QString> script;
    std::optional<qint64> durationSeconds;
    QStringList slideScripts;
    std::optional<QString> lyricsSample;
    std::optional<QString> musicStyle;
    bool instrumental = false;
    std::optional<QString> projectId;
    std::optional<QString> agentId;
    // The agent thread of the event.
    std::optional<QString> conversationId;
    std::optional<QString> approvalKind;
    std::optional<QString> text;
    std::optional<double> estimatedCredits;
    std::optional<QString> tool;
    std::optional<QString> draftText;
    QStringList hashtags;
    QStringList platforms;
    std::optional<qint64> slides;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> postContentPreview;
    std::optional<QString> stage;
    std::optional<QString> editorUrl;
    std::optional<QString> format;
    std::optional<QString> hook;
    std::optional<QString> angle;
    std::optional<QString> caption;
    QStringList referenceImages;
    std::optional<QStringList> pendingExecutionIds;
    // The configuration map as it came.
    Json raw = Json::object();

    // Throws ActionRequiredItemError where a field must hold a certain kind.
    static ActionWidgetConfig fromJson(const Json &map);
    static std::optional<QString> thumbnailIn(const Json &value, int depth = 0);
    static QStringList executionIdsIn(const Json &value);
};

// One thing the server or the agent waits on the person for; built once from its map.
struct ActionRequiredItem {
    // The card context found in the event map (titles, sending agent, episode, plan, avatars).
    Json cardContext = Json::object();
    QString eventId;
    QString sourceAgent;
    QString reviewId;
    QString avatarId;
    QString avatarName;
    QString title;
    QString body;
    QString description;
    QStringList selectedPlatforms;
    QString status;
    std::optional<QDateTime> createdAt;
    ActionWidgetType widgetType = ActionWidgetType::approval;
    ActionWidgetConfig widgetConfig;
    QString lastError;

    // Throws ActionRequiredItemError for a map that cannot be read.
    static ActionRequiredItem fromJson(const Json &map);
    // Decided by the agent rather than a content review.
    bool isAgentDecision() const;
    // The fields its activity card is built from.
    ApprovalEvent approvalEvent() const;
    // Puts back punctuation that was mis-decoded on the way and plainens quotes.
    static QString sanitizeText(const QString &text);
};

} // namespace qh
