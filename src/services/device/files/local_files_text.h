#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The text-file rules that reading, editing and searching share: a size limit, a binary
// test on the first bytes, tolerant UTF-8 and one way of splitting lines.
class LocalFilesText {
public:
    LocalFilesText() = delete;

    static constexpr qint64 kMaxBytes = 524288;
    static constexpr qsizetype kSniffBytes = 8000;

    static bool tooBig(qint64 bytes) { return bytes > kMaxBytes; }
    // A zero byte among the first 8,000 bytes.
    static bool looksBinary(const QByteArray &bytes);
    // Malformed sequences become U+FFFD; a byte-order mark stays in the text.
    static QString decode(const QByteArray &bytes);
    // The text when every byte sequence is well-formed UTF-8, else none.
    static std::optional<QString> decodeStrict(const QByteArray &bytes);
    // Split at "\n", "\r\n" and a lone "\r"; a final break adds no empty line.
    static QStringList lines(const QString &text);
    // "1.2MB": mebibytes with one decimal.
    static QString sizeText(qint64 bytes);
    // "2025-03-01T09:30:12.000" in local time.
    static QString modifiedText(const QDateTime &time);
    // The change a write or an edit makes, as its step and its approval card show it: an
    // edit's old lines as "  - " and new ones as "  + ", a write's text indented (cut after
    // 2,000 characters); empty for any other action.
    static QString changeShown(const QString &action, const Json &args);
};

} // namespace qh
