#pragma once
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace qh {

enum class DiffKind { hunk, context, added, removed };

// One line of a parsed unified diff. Added lines carry only newLine, removed lines only
// oldLine, context lines both; none before a hunk header has given a start.
struct DiffLine {
    DiffKind kind = DiffKind::context;
    QString text;  // without the sign; a hunk line keeps its whole header
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    bool operator==(const DiffLine &) const = default;
};

// What the diff block draws: header counts over all lines, the rows up to the limit, the footer.
struct DiffRow {
    DiffKind kind = DiffKind::context;
    QString number;  // new number, else old, else empty
    QString sign;    // "+", "−" or " "; empty for a hunk
    QString text;    // tabs as two spaces
};

struct DiffLayout {
    bool showHeader = false;
    int added = 0;
    int removed = 0;
    int gutterDigits = 2;
    QList<DiffRow> rows;
    QString footer;  // "… 3 more lines", empty when every line is drawn
};

// Reads unified diffs (git's and diff -u's, with or without file headers) for the diff block
// of code fences and step details.
class AgentDiffView {
public:
    static bool looksLikeDiff(const QString &text);
    static QList<DiffLine> parse(const QString &text);
    // The changed file's path from a git header ("a/…") or else a "+++ b/…" header.
    static std::optional<QString> pathFrom(const QString &text);

    static DiffLayout layout(const QList<DiffLine> &lines, const std::optional<QString> &path, int maxLines);

    // The lines as QML reads them: maps of kind ("hunk", "context", "added", "removed"), text,
    // oldLine and newLine (absent when none).
    static QVariantList toVariant(const QList<DiffLine> &lines);
    static QList<DiffLine> fromVariant(const QVariantList &lines);
};

} // namespace qh
