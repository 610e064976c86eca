#include "app/chat/thread_titles.h"

#include <QStringDecoder>
#include <optional>

#include "app/chat/chat_patterns.h"
#include "platform/text/ecma_regex.h"

namespace qh {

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
    return kLabels[3];
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Percent-decoding of a URI component: a "%" must start two hex digits and the bytes must
// form valid UTF-8, else there is no decoded form. "+" stays "+".
std::optional<QString> decodeComponent(const QString &text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int hi = hexValue(QLatin1Char(utf8[i + 1]));
        const int lo = hexValue(QLatin1Char(utf8[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}
} // namespace

QString agentMessageText(const QString &text, bool hasAttachments) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    return hasAttachments ? attachmentOnlyPlaceholder : QString(QLatin1String(""));
}

QString messageWords(const QString &text) {
    if (text.startsWith(QLatin1String("[The user sent the attached file(s) with no message."))) return QLatin1String("");
    return text.trimmed();
}

QString _pathOf(const QString &url) {
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop);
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
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name = decodeComponent(name).value_or(name);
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
