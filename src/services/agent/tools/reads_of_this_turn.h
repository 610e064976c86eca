#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include "platform/json.h"

namespace qh {

// The file reads of one turn: which succeeded (with the file's fingerprint then) and, once the
// transcript was condensed, what was kept of them. A repeated read of an unchanged file is
// then answered from that note. Made fresh for every turn.
class ReadsOfThisTurn {
public:
    // Takes a file's fingerprint; empty when the file cannot be examined.
    using Stamp = std::function<QString(const QString &path)>;

    explicit ReadsOfThisTurn(const QHash<QString, QString> &folded = {}, Stamp stamp = {});

    // Adds the read notes a condensing kept (read key to its "Read earlier: " line); later
    // entries replace earlier ones.
    void folded(const QHash<QString, QString> &notes);

    // Remembers a fresh, successful `read` under its read key.
    void noteRead(const QString &tool, const Json &arguments, const Json &result);

    // The answer to a repeated `read` of an unchanged file that has a note; none when the read
    // must run.
    std::optional<Json> answerFromNote(const QString &tool, const Json &arguments) const;

    // Path (else url) with slashes, trimmed, lower-cased, "|" offset "|" max_lines (0 when absent).
    static QString readKey(const Json &arguments);
    // The file's length in bytes, "|", its modification time in whole milliseconds; empty text
    // when it cannot be examined. A same-size rewrite within one millisecond is not seen.
    static QString _sizeAndTime(const QString &path);

private:
    QHash<QString, QString> _fingerprints;
    QHash<QString, QString> _notes;
    Stamp _stamp;
};

} // namespace qh
