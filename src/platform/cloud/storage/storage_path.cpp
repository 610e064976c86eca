/*
 * Holds the rules for object paths and bucket names, for reading without a token, and for deriving
 * a content type from a name. The functions keep no state of their own. Callers of normalize()
 * must tell its two special results apart: nullopt is a refused path, an empty string is the
 * bucket's root.
 */
#include "platform/cloud/storage/storage_path.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace qh::platform::cloud {

std::optional<QString> StoragePath::normalize(const QString &path) {
    qsizetype from = 0, to = path.size();
    while (from < to && path[from] == '/') ++from;
    while (to > from && path[to - 1] == '/') --to;
    const QString p = path.mid(from, to - from);
    if (p.isEmpty()) return QString();
    // The limit counts UTF-8 bytes, not characters: 400 characters of three bytes each make 1200
    // and are refused.
    if (p.toUtf8().size() > 1024) return std::nullopt;
    for (QChar c : p) {
        if (c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    }
    // Outer slashes are gone by now, so an empty segment means a doubled slash inside, as in
    // "a//b".
    for (const QStringView segment : QStringView(p).split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") return std::nullopt;
    }
    return p;
}

bool StoragePath::isValidBucket(const QString &bucket) {
    // Allows 3 to 222 characters. Dots are in the allowed set, hence the separate test for two in
    // a row.
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9._-]{1,220}[a-z0-9]$"));
    return re.match(bucket).hasMatch() && !bucket.contains(QStringLiteral(".."));
}

QString StoragePath::encodeUriComponent(const QString &text) {
    // '~' is unreserved for QUrl already; the others encodeURIComponent also leaves alone.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

// Prefixes are compared as plain text: "img/" covers that folder, while "img" would also cover
// "img2/x". Empty prefixes are skipped, because each path starts with one and everything would
// become public.
bool StoragePath::isPublic(const QString &path, const QString &publicFlag, const QStringList &publicPrefixes) {
    if (publicFlag == QStringLiteral("true")) return true;
    return std::any_of(publicPrefixes.begin(), publicPrefixes.end(),
                       [&](const QString &prefix) { return !prefix.isEmpty() && path.startsWith(prefix); });
}

QString StoragePath::contentTypeFor(const QString &fileName) {
    static const QHash<QString, QString> types = {
        {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},       {"svg", "image/svg+xml"},
        {"heic", "image/heic"},       {"bmp", "image/bmp"},         {"ico", "image/x-icon"},
        {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},         {"aac", "audio/aac"},
        {"wav", "audio/wav"},         {"ogg", "audio/ogg"},         {"flac", "audio/flac"},
        {"opus", "audio/opus"},       {"mp4", "video/mp4"},         {"mov", "video/quicktime"},
        {"webm", "video/webm"},       {"heif", "image/heif"},       {"m4v", "video/x-m4v"},
        {"avi", "video/x-msvideo"},   {"mkv", "video/x-matroska"},  {"json", "application/json"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},      {"csv", "text/csv"},          {"html", "text/html"},
        {"htm", "text/html"},         {"css", "text/css"},          {"js", "text/javascript"},
        {"pdf", "application/pdf"},   {"zip", "application/zip"},   {"xml", "application/xml"},
    };
    const QString name = lastSegment(fileName);
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot is not an extension, so ".png" and "name." both get the fallback, while
    // "a.tar.ZIP" is looked up as "zip".
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral("application/octet-stream");
    return types.value(name.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

// Text without a slash is returned whole; text ending in a slash gives an empty name.
QString StoragePath::lastSegment(const QString &path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace qh::platform::cloud
