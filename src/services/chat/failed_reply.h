#pragma once
#include <QString>
#include <optional>

namespace qh {

struct AgentChatMessage;

// An agent reply whose turn ended in an error: its text is that error (or a reply cut short by
// it), never something the agent said, wherever the thread is read back.
class FailedReply {
public:
    // The error the reply's turn ended with; none for an ordinary reply, a person's message or a
    // stop by the person.
    static std::optional<QString> reasonOf(const AgentChatMessage &message);
    // What the model is told of such a reply in a later turn's history: what was said before
    // the failure, then a note of the failure. shown: the sentence the person was shown for it,
    // which a reply with nothing else said was stored as.
    static QString historyText(const QString &content, const QString &reason, const QString &shown);
    // The reason as a person reads it: a JSON body the server answered with ("The model call
    // failed (503): {\"detail\":\"busy\"}") gives its words ("… (503): busy"); any other reason as it is.
    static QString readable(const QString &reason);
};

} // namespace qh
