#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh::platform::cloud {

// Object paths and bucket names as the storage layer accepts them, and their URL form.
class StoragePath {
public:
    // Leading and trailing slashes dropped ("" is the root). Refused (nullopt): empty, "." or
    // ".." segments, backslashes, control characters, more than 1024 UTF-8 bytes.
    static std::optional<QString> normalize(const QString &path);
    static bool isValidBucket(const QString &bucket);
    // As JavaScript's encodeURIComponent: only A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay as they are.
    static QString encodeUriComponent(const QString &text);
    // Objects anyone may fetch without a token: under a public prefix, or flagged public.
    static bool isPublic(const QString &path, const QString &publicFlag, const QStringList &publicPrefixes);
    // The content type for a file name's extension, else "application/octet-stream".
    static QString contentTypeFor(const QString &fileName);
    static QString lastSegment(const QString &path);
};

} // namespace qh::platform::cloud
