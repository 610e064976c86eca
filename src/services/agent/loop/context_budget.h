#pragma once
#include <QtGlobal>
#include <optional>

namespace qh {

// How much of a conversation stays in front of a model, in characters of message text
// (UTF-16 code units), not tokens. The default stands for a model with 200000 tokens.
struct ContextBudget {
    qint64 compactAboveChars = 160000;
    qint64 keepRecentChars = 100000;
    int historyKeep = 20;
    int historyStep = 20;

    static const ContextBudget &defaultBudget();

    // From a context length in tokens, relative to 200000 and clamped to 0.3–5.0.
    static ContextBudget forModel(std::optional<qint64> tokens);
    // From a window scale the server announces; no clamping, but history at least 4.
    static ContextBudget scaled(double factor);

    friend bool operator==(const ContextBudget &, const ContextBudget &) = default;
};

} // namespace qh
