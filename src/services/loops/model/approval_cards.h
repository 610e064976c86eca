#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// The fields of an action-required event that its activity card is built from (the requests
// area makes one from its item; this area sits below it).
struct ApprovalEvent {
    QString eventId;
    QString reviewId;
    QString sourceAgent;
    QString avatarId;
    QString avatarName;
    QString title = QStringLiteral("Action Required");
    QString body;
    QString description;
    QStringList selectedPlatforms;
    QString status = QStringLiteral("pending");
    std::optional<platform::Timestamp> createdAt;
    // The widget type's name ("approval", "contentSuggestion", …).
    QString widgetType = QStringLiteral("approval");
    bool agentDecision = false;
    struct Config {
        std::optional<QString> hook;
        std::optional<QString> angle;
        std::optional<QString> stage;
        std::optional<QString> format;
        std::optional<QString> mediaType;
        std::optional<QString> contentType;
        std::optional<QString> interactionType;
        std::optional<QString> conversationId;
        std::optional<QString> editorUrl;
        std::optional<QString> projectId;
        std::optional<QString> agentId;
        std::optional<QString> approvalKind;
    } config;
    QString lastError;
    Json cardContext = Json::object();
};

// Pending action-required events as synthetic activity cards ("ar_" + event id), never stored,
// and their merge with the stored cards.
class ApprovalCards {
public:
    ApprovalCards() = delete;

    enum class Verdict { decide, suggest, inFlight };

    // The stored cards (those mirroring an event borrow its context), then one card for each
    // event no stored card stands for, less those the registered ActivityContractReader keeps
    // off the board. drafts: review id -> post draft map.
    static QList<Loop> merge(const QList<Loop> &stored, const QList<ApprovalEvent> &events,
                             const Json &drafts = Json::object());
    static Loop toLoop(const ApprovalEvent &event, const std::optional<Json> &draft = std::nullopt);
    static bool isPostApproval(const ApprovalEvent &event);

    static QString _kindOf(const ApprovalEvent &event);
    static QString _stage(const ApprovalEvent &event);
    static Verdict _verdictFor(const ApprovalEvent &event);
    static bool _needsDecision(const ApprovalEvent &event);
    static std::optional<QString> _mediaType(const ApprovalEvent &event);
    static std::optional<QString> _assigneeFor(const ApprovalEvent &event, const std::optional<QString> &mediaType);
    static QString _sourceRefFor(const ApprovalEvent &event);
    static QString _idFor(const QString &eventId);
    static QString _text(const ApprovalEvent &event, const std::optional<Json> &draft);
    static QString _note(const ApprovalEvent &event, const QString &cardText, const std::optional<Json> &draft);
    static QString _needsLine(const ApprovalEvent &event, const std::optional<Json> &draft);
    static QString _draftText(const std::optional<Json> &draft, const char *key);
};

} // namespace qh
