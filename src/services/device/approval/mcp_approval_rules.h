#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"

namespace qh {

// Whether a call to an MCP app's tool pays, sends, publishes, removes or runs code, judged from
// the tool's name, its arguments, its own annotations and description and, for browser apps,
// the page and element it acts on. Pure functions; the word lists live in the .cpp.
class McpApprovalRules {
public:
    McpApprovalRules() = delete;

    // The facts of a call that needs the person's OK; none when it may simply run.
    static std::optional<ApprovalFacts> facts(const QString &app, const QString &tool, const Json &arguments,
                                              const std::optional<Json> &annotations, const QString &description,
                                              const QString &pageUrl, const QString &targetText);
    static bool isConsequential(const QString &app, const QString &tool, const Json &arguments,
                                const std::optional<Json> &annotations, const QString &pageUrl,
                                const QString &targetText);
    static bool runsCode(const QString &tool, const QString &description);
    // The card of a call the rules let through but that may still change something: neither
    // marked read-only by its app nor named as a read. Put to the person in "Ask me first" only.
    static std::optional<ApprovalFacts> carefulFacts(const QString &app, const QString &tool, const Json &arguments,
                                                     const std::optional<Json> &annotations);
    static bool isPaymentUrl(const QString &text);
    static bool _onPaymentSurface(const Json &arguments);
    // A call that only sends or publishes, with no money or removal in it.
    static bool isOutboundOnly(const QString &tool, const Json &arguments, const QString &pageUrl,
                               const QString &targetText);
    // "{label} · {tool} (k: v, …)" with at most three arguments.
    static QString describe(const QString &label, const QString &tool, const Json &arguments);
    static QString _codeOf(const QString &app, const QString &tool, const Json &arguments);

    static QStringList _tokens(const QString &text);
    static bool _hasWords(const QString &text, const QStringList &phrases);
    static bool _isPureRead(const QString &tool);
    // A file an app's tool would change, judged by the file tool's rows; none when it asks nothing.
    static std::optional<ApprovalFacts> _fileFacts(const QString &app, const QString &tool, const Json &arguments);

    // The word lists, exposed for their count checks.
    static const QStringList &paymentHosts();
    static const QStringList &moneyOrDestructivePhrases();
    static const QStringList &moneyOrDestructiveWithoutOutbound();
    static const QStringList &moneyPhrases();
    static const QStringList &purchaseNameWords();
    static const QStringList &readVerbs();
    static const QStringList &consequentialVerbs();
    static const QStringList &joiningWords();
    static const QStringList &pureReadFirstWords();
    static const QStringList &codeToolNames();
    static const QStringList &codeArgumentKeys();
};

} // namespace qh
