#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

namespace platform::text { class EcmaRegex; }

// Facts of a condensed part of a turn that get lines of their own in a compaction summary:
// "Already done (do not redo): " lines for calls that changed something outside the
// conversation, and "Read earlier: " notes for files and pages already read.
class SideEffectLedger {
public:
    SideEffectLedger() = delete;

    struct ReadNote {
        QString key;   // readKey of the call's arguments
        QString line;  // "Read earlier: …"
        QString what;  // the path or URL read
    };

    // The done lines (at most 20, oldest first) of earlier summaries merged with those of
    // the condensed messages.
    static QStringList _ledger(const QStringList &priorDoneLines, const Json &messages);
    // What one successful tool call changed, or nothing.
    static std::optional<QString> _sideEffect(const QString &tool, const Json &arguments, const QString &resultText);
    static std::optional<ReadNote> _readNote(const Json &call, const QString &resultText, const QString &thenSaid);
    // A map copied, a non-blank text decoded when it holds a map; else an empty map.
    static Json _jsonMap(const Json &value);
    // The first non-blank scalar under keys in the result (its data, result and block), then
    // the arguments when fromArgs; then a "key": "value" match in the raw result text.
    static QString pick(const QStringList &keys, const Json &result, const Json &arguments, const QString &resultText,
                        bool fromArgs = true);
    // The case-insensitive test for texts that begin with a verb that changes something.
    static const platform::text::EcmaRegex &_writeVerb();

    static constexpr int MaxDoneLines = 20;
};

} // namespace qh
