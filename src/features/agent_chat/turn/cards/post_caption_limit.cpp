/*
 * Measures a caption in grapheme clusters against the smallest limit among the chosen platforms,
 * and marks the excess inside a text document. activeLimit picks the limit, and meter turns it and
 * the caption into finished display strings. The highlighter takes its limit as a plain number,
 * finds the first excess position through graphemeOffset, and shifts that position into the block
 * being drawn. Limits are cluster counts while positions are UTF-16 offsets, so the two must not
 * be mixed.
 */
#include "features/agent_chat/turn/cards/post_caption_limit.h"

#include <QLocale>
#include <QQuickTextDocument>
#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace qh {

// The finder starts at 0, so each boundary it reaches closes one cluster, and the end of the text
// closes the last. An emoji made of several code units therefore adds 1.
int PostCaptionLimit::graphemeCount(const QString &text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// A count past the end runs the finder out to -1, which becomes text.size(): for "abcd", count 2
// gives 2 and count 9 gives 4.
int PostCaptionLimit::graphemeOffset(const QString &text, int count) {
    if (count <= 0) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype at = 0;
    while (seen < count && (at = finder.toNextBoundary()) != -1) ++seen;
    return at == -1 ? int(text.size()) : int(at);
}

// An id without an entry, such as x or facebook, gives none, and activeLimit then passes over it.
std::optional<int> PostCaptionLimit::limitOf(const QString &platform) {
    const QString id = platform.toLower();
    if (id == QLatin1String("bluesky")) return 300;
    if (id == QLatin1String("threads") || id == QLatin1String("pinterest")) return 500;
    if (id == QLatin1String("instagram") || id == QLatin1String("tiktok")) return 2200;
    if (id == QLatin1String("linkedin")) return 3000;
    if (id == QLatin1String("youtube")) return 5000;
    return std::nullopt;
}

std::optional<PostCaptionLimit::Active> PostCaptionLimit::activeLimit(const QStringList &platforms) {
    std::optional<Active> best;
    for (const QString &p : platforms) {
        const std::optional<int> limit = limitOf(p);
        // For threads then bluesky, 500 is held first and 300 replaces it. The id is stored in
        // lower case because platformLabel looks it up by exact key.
        if (limit && (!best || *limit < best->limit)) best = Active{p.toLower(), *limit};
    }
    return best;
}

QString PostCaptionLimit::platformLabel(const QString &platform) {
    static const QHash<QString, QString> names{{"x", "X"},
                                               {"linkedin", "LinkedIn"},
                                               {"youtube", "YouTube"},
                                               {"tiktok", "TikTok"},
                                               {"instagram", "Instagram"},
                                               {"facebook", "Facebook"},
                                               {"threads", "Threads"},
                                               {"bluesky", "Bluesky"},
                                               {"pinterest", "Pinterest"},
                                               {"reddit", "Reddit"}};
    if (const auto it = names.find(platform); it != names.end()) return *it;
    // An unknown id only has its first letter raised: "mastodon" becomes "Mastodon".
    if (platform.isEmpty()) return platform;
    return platform.left(1).toUpper() + platform.mid(1);
}

bool PostCaptionLimit::usesTitle(const QStringList &platforms) {
    for (const QString &p : platforms) {
        const QString id = p.toLower();
        if (id == QLatin1String("youtube") || id == QLatin1String("yt") || id == QLatin1String("reddit") ||
            id == QLatin1String("pinterest"))
            return true;
    }
    return false;
}

PostCaptionLimit::Meter PostCaptionLimit::meter(const QString &caption, const std::optional<Active> &active) {
    Meter m;
    if (!active) return m;
    m.visible = true;
    const int count = graphemeCount(caption);
    const int over = count - active->limit;
    const QString name = platformLabel(active->platform);
    // Whole-number form of "more than 90 %". With a limit of 300, 270 is fine (2700 > 2700 fails),
    // 271 to 300 is near, and 301 is over.
    m.level = over >= 1 ? QStringLiteral("over") : count * 10 > active->limit * 9 ? QStringLiteral("near") : QStringLiteral("fine");
    if (over >= 1)
        m.warning = QString::number(over) + QStringLiteral(" character") + (over == 1 ? QString() : QStringLiteral("s")) +
                    QStringLiteral(" over the ") + name + QStringLiteral(" limit \u2014 trim to publish");
    // Grouped the same on every machine.
    m.count = QString::number(count) + QStringLiteral(" of ") + QLocale(QLocale::English, QLocale::UnitedStates).toString(active->limit) +
              QStringLiteral(" \u00B7 ");
    if (over < 1) m.platformName = name;
    return m;
}

// ---- highlighter

CaptionLimitHighlighter::CaptionLimitHighlighter(QObject *parent) : QSyntaxHighlighter(parent) {}

void CaptionLimitHighlighter::setQuickDocument(QQuickTextDocument *document) {
    if (_quick == document) return;
    _quick = document;
    // A null document detaches the highlighter from the one it was drawing on.
    setDocument(document ? document->textDocument() : nullptr);
    emit documentChanged();
}

void CaptionLimitHighlighter::setLimit(int limit) {
    if (_limit == limit) return;
    _limit = limit;
    emit limitChanged();
    // The text revision is unchanged here, so the new limit takes effect because the pass restarts
    // at block 0, where highlightBlock recomputes the start.
    rehighlight();
}

void CaptionLimitHighlighter::setErrorColor(const QColor &color) {
    if (_error == color) return;
    _error = color;
    emit errorColorChanged();
    rehighlight();
}

int CaptionLimitHighlighter::overStart(const QString &text, int limit) {
    if (limit <= 0) return -1;
    const int at = PostCaptionLimit::graphemeOffset(text, limit);
    // A text of exactly the limit yields at == size, which means no excess.
    return at < text.size() ? at : -1;
}

void CaptionLimitHighlighter::highlightBlock(const QString &text) {
    QTextDocument *doc = document();
    if (!doc || _limit <= 0) return;
    // One count over the whole text per document revision, not one per block.
    if (_passRevision != doc->revision() || currentBlock().blockNumber() == 0) {
        // toPlainText puts one newline between blocks, and block positions count that separator
        // too, so this offset and currentBlock().position() share one scale.
        _overStart = overStart(doc->toPlainText(), _limit);
        _passRevision = doc->revision();
    }
    if (_overStart < 0) return;
    const int blockStart = currentBlock().position();
    // With the excess at 300, a block at 280 of length 50 is marked from 20 on. A block starting
    // after 300 is clamped to 0 and marked whole, and one ending before it is skipped below.
    const int from = std::max(0, _overStart - blockStart);
    if (from >= text.size() && !(from == 0 && text.isEmpty())) return;
    QTextCharFormat over;
    over.setForeground(_error);
    QColor wash = _error;
    wash.setAlphaF(0.13f);
    over.setBackground(wash);
    QColor line = _error;
    line.setAlphaF(0.6f);
    over.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    over.setUnderlineColor(line);
    setFormat(from, int(text.size()) - from, over);
}

} // namespace qh
