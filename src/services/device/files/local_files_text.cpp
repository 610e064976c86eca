/*
 * Turns file bytes into text and lines, and formats sizes, times and pending changes for display.
 * A caller rules out binary content with looksBinary, then decodes, then splits into lines, as the
 * content search does. The functions keep no state between calls, so they can run on a worker.
 */
#include "services/device/files/local_files_text.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/timestamp.h"

namespace qh {

// Only the first kSniffBytes are examined for a zero byte; empty content counts as text.
bool LocalFilesText::looksBinary(const QByteArray &bytes) {
    return QByteArrayView(bytes).first(std::min(bytes.size(), kSniffBytes)).contains('\0');
}

// Invalid bytes become replacement characters instead of failing. The flag keeps a leading byte
// order mark in the text as U+FEFF.
QString LocalFilesText::decode(const QByteArray &bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::optional<QString> LocalFilesText::decodeStrict(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end an error, instead of being held for more
    // input.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// "a\r\nb\n" gives "a" and "b": a final break adds no empty line, and empty text gives no lines.
QStringList LocalFilesText::lines(const QString &text) {
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') continue;
        out << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) out << text.mid(start);
    return out;
}

QString LocalFilesText::sizeText(qint64 bytes) {
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

QString LocalFilesText::modifiedText(const QDateTime &time) {
    return platform::text::isoLocal(platform::Timestamp::fromDateTime(time), platform::text::IsoFraction::Millis);
}

QString LocalFilesText::changeShown(const QString &action, const Json &args) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const auto text = [&](const char *key) { return json::text(json::member(args, key)); };
    if (action == QLatin1String("edit")) {
        return QStringLiteral("  - ") + text("old_string").split(breaks).join(QStringLiteral("\n  - ")) + QLatin1Char('\n')
               + QStringLiteral("  + ") + text("new_string").split(breaks).join(QStringLiteral("\n  + "));
    }
    if (action != QLatin1String("write")) return {};
    constexpr qsizetype kShown = 2000;
    QString content = text("content");
    // Content of 2500 characters shows 2000, then "... 500 more characters".
    if (content.size() > kShown)
        content = content.left(kShown) + QStringLiteral("\n  ... ") + QString::number(content.size() - kShown) + QStringLiteral(" more characters");
    QStringList lines = content.split(breaks);
    for (QString &line : lines) line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

} // namespace qh
