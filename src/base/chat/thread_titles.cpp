/*
 * Derives a thread title from a message's attachments and swaps an empty message for a fixed
 * sentence on its way to the agent. filesTitle first reduces the files to their distinct kinds
 * through _kindOf, and asks _nameOf for a name only when a single document is left. Both helpers
 * work on the address as cut by _pathOf.
 */
#include "base/chat/thread_titles.h"
#include "platform/text/percent_decoding.h"

#include <optional>

#include "base/chat/chat_patterns.h"
#include "platform/text/ecma_regex.h"

namespace qh {

// messageWords recognises this sentence by its opening, up to "no message.", so a change to that
// part has to be made there too.
const QString attachmentOnlyPlaceholder = QStringLiteral(
    "[The user sent the attached file(s) with no message. Look at what they attached and respond to it; "
    "if what they want done with it is unclear, ask.]");

namespace {
struct KindLabels {
    const char *kind;
    const char *singular;
    const char *plural;
};
constexpr KindLabels kLabels[] = {
    {"image", "Photo", "photos"},
    {"video", "Video", "videos"},
    {"audio", "Audio", "audio files"},
    {"document", "Document", "documents"},
};

const KindLabels &labelsOf(const QString &kind) {
    for (const KindLabels &l : kLabels) {
        if (kind == QLatin1String(l.kind)) return l;
    }
    // An unknown kind falls back to the document row, which therefore has to stay at index 3.
    return kLabels[3];
}

} // namespace

QString agentMessageText(const QString &text, bool hasAttachments) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    return hasAttachments ? attachmentOnlyPlaceholder : QString(QLatin1String(""));
}

QString messageWords(const QString &text) {
    // The test runs on the untrimmed text and on the opening alone, so whatever follows that
    // opening is dropped with it.
    if (text.startsWith(QLatin1String("[The user sent the attached file(s) with no message."))) return QLatin1String("");
    return text.trimmed();
}

QString _pathOf(const QString &url) {
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop);
        // Keeps the earlier of the two stops, whichever character it is: in "a.png#x?y" the "?" at
        // 7 sets end first, then the "#" at 5 lowers it, leaving "a.png".
        if (at >= 0 && at < end) end = at;
    }
    return url.left(end);
}

QString _kindOf(const TitleFile &file) {
    const QString declared = file.kind.toLower();
    if (declared == QLatin1String("image") || declared == QLatin1String("carousel")) return QStringLiteral("image");
    if (declared == QLatin1String("video")) return QStringLiteral("video");
    if (declared == QLatin1String("audio") || declared == QLatin1String("music")) return QStringLiteral("audio");
    if (declared == QLatin1String("document")) return QStringLiteral("document");
    // Reached only when the declared kind is none of those above; an address with no known ending
    // counts as a document.
    const QString path = _pathOf(file.url);
    if (chat_patterns::imageEnding().hasMatch(path)) return QStringLiteral("image");
    if (chat_patterns::videoEnding().hasMatch(path)) return QStringLiteral("video");
    if (chat_patterns::audioEnding().hasMatch(path)) return QStringLiteral("audio");
    return QStringLiteral("document");
}

QString _nameOf(const TitleFile &file) {
    const QString title = file.title.trimmed();
    if (!title.isEmpty()) return title;
    const QString path = _pathOf(file.url);
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the name.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Decoding comes after the cuts, so an encoded "/" or "?" stays part of the name; if decoding
    // yields nothing, the raw segment is kept.
    name = platform::text::percentDecoded(name).value_or(name);
    return chat_patterns::leadingStampPrefix().replace(name, QString()).trimmed();
}

QString filesTitle(const QList<TitleFile> &files) {
    if (files.isEmpty()) return QLatin1String("");
    QStringList kinds;
    for (const TitleFile &f : files) {
        const QString kind = _kindOf(f);
        if (!kinds.contains(kind)) kinds << kind;
    }
    const QString count = QString::number(files.size());
    // Two photos and a video make two kinds and so "3 files"; two photos alone go on to "2
    // photos".
    if (kinds.size() > 1) return count + QStringLiteral(" files");
    const KindLabels &labels = labelsOf(kinds.first());
    if (files.size() > 1) return count + QLatin1Char(' ') + QLatin1String(labels.plural);
    if (kinds.first() == QLatin1String("document")) {
        const QString name = _nameOf(files.first());
        return name.isEmpty() ? QStringLiteral("Document") : QStringLiteral("Document: ") + name;
    }
    return QLatin1String(labels.singular);
}

} // namespace qh
