/*
 * Recognises unified diffs in free text, turns them into typed, numbered lines and prepares those
 * for drawing. Detection and parsing are separate calls on the same raw text, and parsing does not
 * check that the text is a diff. The parsed lines then go to the layout step, which cuts them to a
 * row limit, or through a QVariant form and back for QML. No method keeps state between calls; the
 * shared patterns are built once, on first use, and then only read.
 */
#include "features/agent_chat/turn/steps/agent_diff_view.h"

#include <QVariantMap>
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// The Multiline patterns search a whole text, where ^ matches at every line start. The hunk
// pattern lacks the flag because parse() tries it on one line at a time; its groups are old start,
// old count, new start, new count and the trailing text.
struct DvPatterns {
    EcmaRegex hunkAtLineStart{QStringLiteral("^@@ "), EcmaRegex::Multiline};
    EcmaRegex hunk{QStringLiteral("^@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@(.*)$")};
    EcmaRegex gitPath{QStringLiteral("^diff --git a/(\\S+) b/\\S+"), EcmaRegex::Multiline};
    EcmaRegex newPath{QStringLiteral("^\\+\\+\\+ b/(\\S+)"), EcmaRegex::Multiline};
};

const DvPatterns &dvPatterns() {
    static const DvPatterns p;
    return p;
}

// Null digits mean that an optional group took no part in the match and give the fallback; digits
// too large for 64 bits give 0.
qint64 dvNumber(const QString &digits, qint64 fallback) {
    if (digits.isNull()) return fallback;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : 0;
}

QString dvRightTrimmed(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

// The space after "---" and "+++" matters: a bare "---" is a removed line holding "--", not a file
// header.
bool dvIsHeader(const QString &line) {
    for (const char *p : {"diff --git", "index ", "new file mode", "deleted file mode", "--- ", "+++ "})
        if (line.startsWith(QLatin1String(p))) return true;
    return false;
}

// A diff pasted inside an indented block (a list item, a quote) is read from its common
// indentation on. Only what all lines share goes, so a context line keeps its own space.
QStringList dvDedented(const QStringList &lines) {
    // -1 means that no line with content has been seen yet. Blank lines are passed over, or a
    // single empty one would force the result to 0. Indents of 4, 4 and 5 give 4, which leaves one
    // space on the third line.
    qsizetype common = -1;
    for (const QString &l : lines) {
        if (l.trimmed().isEmpty()) continue;
        qsizetype i = 0;
        while (i < l.size() && (l[i] == QLatin1Char(' ') || l[i] == QLatin1Char('\t'))) ++i;
        common = common < 0 ? i : std::min(common, i);
    }
    if (common <= 0) return lines;
    QStringList out;
    for (const QString &l : lines) out << (l.trimmed().isEmpty() ? QString() : l.mid(common));
    return out;
}

// Without a hunk header no line's leading space can be a context marker, so a "+" or "-"
// after spaces marks the line as the detection read it.
QString dvSignedLine(const QString &line, bool sawHunk) {
    if (sawHunk) return line;
    qsizetype i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
    if (i == 0 || i == line.size()) return line;
    // " +x" becomes the added line "+x" here, whereas below a hunk header it stays a context line
    // with the text "+x".
    const QChar sign = line[i];
    return sign == QLatin1Char('+') || sign == QLatin1Char('-') ? line.mid(i) : line;
}

// fromVariant() compares against these same names, so a change here must be made there too.
const char *dvKindName(DiffKind k) {
    switch (k) {
    case DiffKind::hunk: return "hunk";
    case DiffKind::added: return "added";
    case DiffKind::removed: return "removed";
    case DiffKind::context: break;
    }
    return "context";
}

} // namespace

bool AgentDiffView::looksLikeDiff(const QString &text) {
    if (text.trimmed().isEmpty()) return false;
    if (text.contains(QLatin1String("diff --git"))) return true;
    if (dvPatterns().hunkAtLineStart.hasMatch(text)) return true;
    // Without a git or hunk header, one added and one removed line are enough, indented or not.
    // Lines starting with "+++" or "---" do not count, so a pair of file headers alone is not
    // taken for a change.
    int added = 0, removed = 0;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        qsizetype i = 0;
        while (i < raw.size() && raw[i].isSpace()) ++i;
        const QStringView l = QStringView(raw).mid(i);
        if (l.startsWith(QLatin1Char('+')) && !l.startsWith(QLatin1String("+++"))) ++added;
        if (l.startsWith(QLatin1Char('-')) && !l.startsWith(QLatin1String("---"))) ++removed;
    }
    return added >= 1 && removed >= 1;
}

// Walks the lines once with a running number and a remaining count for each side. For "@@ -10,2
// +10,3 @@" followed by " a", "-b", "+c" and "+d", the numbers are 10/10, old 11, new 11 and new
// 12, and both counts end at 0. Blank context at the end is dropped, since a final newline leaves
// an empty last string after the split.
QList<DiffLine> AgentDiffView::parse(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    lines = dvDedented(lines);

    QList<DiffLine> out;
    qint64 oldNo = 0, newNo = 0;
    // Lines the current hunk still holds on each side; while either is open, "--- " and "+++ "
    // are content (a removed "-- comment"), not file headers.
    qint64 oldLeft = 0, newLeft = 0;
    // A counter at 0 stays there and gives no number. That covers lines before any hunk header and
    // the empty side of a new file, as in "@@ -0,0 +1,3 @@".
    const auto take = [](qint64 &counter) -> std::optional<qint64> {
        if (counter == 0) return std::nullopt;
        return counter++;
    };
    bool sawHunk = false;
    for (const QString &given : std::as_const(lines)) {
        const auto m = dvPatterns().hunk.match(given);
        // Updated before dvSignedLine() is called and never cleared, so from the first hunk header
        // on a leading space is kept as a context marker.
        sawHunk = sawHunk || m.hasMatch();
        const QString line = dvSignedLine(given, sawHunk);
        if (m.hasMatch()) {
            oldNo = dvNumber(m.captured(1), 0);
            newNo = dvNumber(m.captured(3), 0);
            // A count left out of the header means 1, so "@@ -5 +5 @@" opens one line on each
            // side.
            oldLeft = dvNumber(m.captured(2), 1);
            newLeft = dvNumber(m.captured(4), 1);
            out << DiffLine{DiffKind::hunk, line.trimmed(), std::nullopt, std::nullopt};
            continue;
        }
        const bool inHunk = oldLeft > 0 || newLeft > 0;
        // Checked even inside a hunk, whose body lines begin with a space, a sign or a backslash.
        // Closing both counts lets the next file's "--- " and "+++ " lines be skipped as headers.
        if (line.startsWith(QLatin1String("diff --git"))) {
            oldLeft = newLeft = 0;
            continue;
        }
        if (!inHunk && dvIsHeader(line)) continue;
        if (line.startsWith(QLatin1Char('\\'))) continue;  // "\ No newline at end of file"
        const QString content = dvRightTrimmed(line.mid(1));
        if (line.startsWith(QLatin1Char('+'))) {
            --newLeft;
            out << DiffLine{DiffKind::added, content, std::nullopt, take(newNo)};
        } else if (line.startsWith(QLatin1Char('-'))) {
            --oldLeft;
            out << DiffLine{DiffKind::removed, content, take(oldNo), std::nullopt};
        } else {
            if (line.trimmed().isEmpty() && out.isEmpty()) continue;
            --oldLeft;
            --newLeft;
            // A context line that came without its leading space keeps its first character, which
            // would otherwise be cut off as a marker.
            const QString shown = line.startsWith(QLatin1Char(' ')) ? content : dvRightTrimmed(line);
            out << DiffLine{DiffKind::context, shown, take(oldNo), take(newNo)};
        }
    }
    while (!out.isEmpty() && out.back().kind == DiffKind::context && out.back().text.trimmed().isEmpty()) out.removeLast();
    return out;
}

// The git header is searched for in the whole text first, so it wins over a "+++ b/" line. It also
// names a deleted file, whose new side is /dev/null; for a rename it gives the old path.
std::optional<QString> AgentDiffView::pathFrom(const QString &text) {
    for (const EcmaRegex *re : {&dvPatterns().gitPath, &dvPatterns().newPath}) {
        const auto m = re->match(text);
        if (m.hasMatch()) return m.captured(1);
    }
    return std::nullopt;
}

DiffLayout AgentDiffView::layout(const QList<DiffLine> &lines, const std::optional<QString> &path, int maxLines) {
    DiffLayout out;
    for (const DiffLine &l : lines) {
        out.added += l.kind == DiffKind::added;
        out.removed += l.kind == DiffKind::removed;
    }
    out.showHeader = path.has_value() || out.added > 0 || out.removed > 0;
    // A negative limit draws no rows, and one beyond the size draws them all.
    const qsizetype shown = std::clamp<qsizetype>(maxLines, 0, lines.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const DiffLine &l = lines[i];
        DiffRow row;
        row.kind = l.kind;
        row.text = l.text;
        if (l.kind != DiffKind::hunk) {
            row.text.replace(QLatin1Char('\t'), QLatin1String("  "));
            const std::optional<qint64> n = l.newLine ? l.newLine : l.oldLine;
            row.number = n ? QString::number(*n) : QString();
            row.sign = l.kind == DiffKind::added ? QStringLiteral("+") : l.kind == DiffKind::removed ? QStringLiteral("\u2212") : QStringLiteral(" ");
        }
        // Only drawn rows widen the gutter: numbers up to 99 keep the default of 2, while 100
        // makes it 3.
        const qsizetype digits = row.number.isEmpty() ? 1 : row.number.size();
        out.gutterDigits = std::max<int>(out.gutterDigits, int(digits));
        out.rows << row;
    }
    const qsizetype more = lines.size() - shown;
    if (more > 0) out.footer = QStringLiteral("\u2026 %1 more line%2").arg(more).arg(more == 1 ? "" : "s");
    return out;
}

QVariantList AgentDiffView::toVariant(const QList<DiffLine> &lines) {
    QVariantList out;
    for (const DiffLine &l : lines) {
        QVariantMap m{{"kind", QString::fromLatin1(dvKindName(l.kind))}, {"text", l.text}};
        // An absent key stands for no number, which fromVariant() tests with contains(); a 0
        // written instead would come back as a real line number.
        if (l.oldLine) m.insert("oldLine", *l.oldLine);
        if (l.newLine) m.insert("newLine", *l.newLine);
        out << m;
    }
    return out;
}

QList<DiffLine> AgentDiffView::fromVariant(const QVariantList &lines) {
    QList<DiffLine> out;
    for (const QVariant &v : lines) {
        const QVariantMap m = v.toMap();
        const QString kind = m.value("kind").toString();
        DiffLine l;
        // An unknown or missing kind is read as context.
        l.kind = kind == QLatin1String("hunk") ? DiffKind::hunk
            : kind == QLatin1String("added")   ? DiffKind::added
            : kind == QLatin1String("removed") ? DiffKind::removed
                                               : DiffKind::context;
        l.text = m.value("text").toString();
        if (m.contains("oldLine")) l.oldLine = m.value("oldLine").toLongLong();
        if (m.contains("newLine")) l.newLine = m.value("newLine").toLongLong();
        out << l;
    }
    return out;
}

} // namespace qh
