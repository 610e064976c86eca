#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

struct CreditRefusal;

// One event of an agent turn. Immutable once made; each factory sets only its own fields.
class AgentEvent {
public:
    static AgentEvent text(const QString &content);
    static AgentEvent reasoning(const QString &content);
    static AgentEvent toolStart(const QString &name, const Json &arguments);
    static AgentEvent toolResult(const QString &name, const Json &result);
    static AgentEvent needsApproval(const Json &approval);
    static AgentEvent done(const QString &finalText);
    // failure: the typed failure behind it ({code, …}), when one is known.
    static AgentEvent error(const QString &message, const std::optional<Json> &failure = std::nullopt);
    static AgentEvent stopped(const QString &words);
    static AgentEvent usage(double credits);
    static AgentEvent steer(const QString &content);
    static AgentEvent compacted(int condensed);
    static AgentEvent creditRefusal(const CreditRefusal &refusal);

    const QString &kind() const { return _kind; }
    const std::optional<QString> &content() const { return _content; }
    const std::optional<QString> &name() const { return _name; }
    const std::optional<Json> &data() const { return _data; }
    const std::optional<double> &credits() const { return _credits; }

    // "AgentEvent(" + kind + (" " + name) + ")", for logs.
    QString toString() const;

private:
    explicit AgentEvent(QString kind) : _kind(std::move(kind)) {}
    static AgentEvent withContent(QString kind, const QString &content);
    static AgentEvent forTool(QString kind, const QString &name, const Json &data);

    QString _kind;
    std::optional<QString> _content;
    std::optional<QString> _name;
    std::optional<Json> _data;
    std::optional<double> _credits;
};

} // namespace qh
