#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// Text of transcript messages as compaction, replay and the side-effect ledger read it.
// Lengths and cuts count UTF-16 code units.
class TranscriptText {
public:
    TranscriptText() = delete;

    // A content's text: the text itself, or the non-empty `text` of the "text" parts of a part
    // list joined by one blank; anything else is empty.
    static QString textOf(const Json &content);
    // The text of a message's `content`.
    static QString messageText(const Json &message);
    // Runs of white space (the ECMAScript set) made one blank, trimmed.
    static QString collapse(const QString &text);
    // collapse(), then cut to n followed by "…" when longer.
    static QString squash(const QString &text, qsizetype n);
    // Leading and trailing white space (the ECMAScript set) removed.
    static QString trim(const QString &text);
    // True for the ECMAScript white-space and line-terminator characters.
    static bool isSpace(QChar c);
    // Blank after trimming with the ECMAScript set.
    static bool isBlank(const QString &text);
};

} // namespace qh
