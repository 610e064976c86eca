#pragma once
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include "services/requests/action_required_item.h"
#include "services/requests/request_contract.h"
#include "services/requests/request_model.h"
#include "platform/json.h"

namespace qh {

class Loop;

// How a device ask or approval card was settled. Declaration order matters.
enum class ApprovalCardAnswer { allowed, denied, lapsed, stopped };

// The fields of one device ask, as a record or a chat card holds them.
struct DeviceAskFields {
    QString action;
    std::optional<QString> agentName;
    std::optional<ApprovalCardAnswer> outcome;
    std::optional<QDateTime> answeredAt;
    // The answer came from another of the person's computers (the record's "decidedOn" names
    // one that is not this one): the card says so instead of "You said …".
    bool answeredElsewhere = false;
    QString id;
    bool attended = true;
    QString conversationId;
    std::optional<QDateTime> askedAt;
    QString detail;
    QString reason;
    std::optional<QString> rememberLabel;
    std::optional<QString> rememberNote;
    std::optional<QString> requesterLabel;
    QString target;
    // What a file change asked about changes, as its step shows it.
    QString change;
    QString url;
    QString what;
};

// The builders that turn a source record into a request. Pure.
class RequestFrom {
public:
    RequestFrom() = delete;

    // ---- device asks ----
    // `here`: this computer's device id, to tell an answer given here from one given elsewhere.
    static RequestModel deviceAsk(const Json &record, const QDateTime &now, const QString &here = {});
    static DeviceAskFields deviceAskFields(const Json &record, const QDateTime &now, const QString &here = {});
    static RequestModel deviceFields(const DeviceAskFields &fields);
    static std::optional<ApprovalCardAnswer> deviceOutcome(const Json &record, const QDateTime &now);
    // "your phone", "another device", or none for anything but a non-empty map.
    static std::optional<QString> requesterLabel(const Json &requester);
    static std::chrono::seconds deviceAskLapse();

    // ---- action-required events ----
    struct EventOptions {
        std::optional<Json> draft;
        QString error;
        std::optional<QString> openLabel;
        QSet<QString> selected;
        std::optional<QString> words;
    };
    static RequestModel event(const ActionRequiredItem &item, const EventOptions &options = {});
    static RequestKind eventKind(const ActionRequiredItem &item);
    static QString eventQuestion(const ActionRequiredItem &item, RequestKind kind, const std::optional<Json> &draft);
    // The card kind whose button words apply to an approval.
    static QString cardKindOf(const QString &approvalKind, const QString &question);
    // Trimmed, cut to the contract's title limit with "…", first letter upper-cased.
    static QString contractTitle(const QString &text);

    // ---- flow gates ----
    struct OpenWork {
        QString link;
        QString label;
    };
    static RequestModel gate(const Json &gate, const std::optional<QString> &brief = std::nullopt,
                             const std::optional<QDateTime> &now = std::nullopt,
                             const std::optional<OpenWork> &open = std::nullopt);
    static RequestState gateState(const Json &gate, const QDateTime &now);
    static QString reviewQuestion(const Json &gate);
    // The option says the person will write the answer themselves ("I'll paste it").
    static bool announcesOwnWords(const QString &option);

    // ---- loop runs ----
    // A video run's question split into its title and the paragraphs below it.
    struct VideoQuestion {
        QString body;
        QString title;
        bool operator==(const VideoQuestion &) const = default;
    };
    // The request of a run that waits on the person; none while it works or has ended well.
    // continueWord labels the button that lets the run go on.
    static std::optional<RequestModel> runQuestion(const Loop &loop, const QString &continueWord, const QDateTime &now);
    // One gate question of a run, as a request of the run sheet.
    static RequestModel runGate(const Loop &loop, const Json &gate, const QDateTime &now);
    // The options with the card's yes and no words put on the first and last where they fit.
    static QStringList buttonWords(const QStringList &options, const QString &approvalKind, const QString &question);
    // A question that offers "Make it" or "Step by step", split at its first blank line.
    static std::optional<VideoQuestion> videoQuestion(const QString &question, const QStringList &options);

    // ---- shared readers ----
    // Closed because its work was stopped.
    static bool closedAsStopped(const Json &record);
    // The button words (no, yes) of a card kind: its own, else "generic", else empty.
    static RequestContract::CardWords card(const QString &kind);
    // The trimmed text form; empty for none and null.
    static QString s(const Json *value);
    static QString s(const Json &map, const char *key);
    // A database time ({"__timestamp": µs}), epoch milliseconds or ISO-8601 text; local time.
    static std::optional<QDateTime> date(const Json *value);
};

// Which loop card's run raised a device ask.
class ComputerAsks {
public:
    ComputerAsks() = delete;
    static std::optional<QString> runCardId(const Json &record);
};

} // namespace qh
