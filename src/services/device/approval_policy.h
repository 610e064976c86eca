#pragma once
#include <QString>

namespace qh {

// The record of paths the agent created in the current conversation, shared by every agent
// loop of the process: the approval rules treat changes inside them as the agent's own work.
// Still to come: the policy table, decide, _sentence and the asked-device verdict.
class ApprovalPolicy {
public:
    ApprovalPolicy() = delete;

    // Remembers a path an action created (blank paths are ignored).
    static void noteCreated(const QString &path);
    // The path, or a folder above it, was created in this conversation.
    static bool madeHere(const QString &path);
    // A new conversation begins.
    static void forgetCreated();
};

} // namespace qh
