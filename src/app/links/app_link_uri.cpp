/*
 * Holds the stateless rules for telling app links apart, splitting them and encoding ids. Reading
 * splits the still-encoded path before decoding each piece, which keeps an encoded slash inside
 * its segment.
 */
#include "app/links/app_link_uri.h"
#include "platform/text/percent_decoding.h"
#include <cctype>

namespace qh {

QString AppLinkUri::encodeComponent(const QString &text) {
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        // The unsigned value keeps bytes above 127 positive, so "é" (C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kept.contains(ch);
        if (plain) {
            out.append(QLatin1Char(ch));
        } else {
            out.append(QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
        }
    }
    return out;
}

std::optional<QString> AppLinkUri::decodeComponent(const QString &text) { return platform::text::percentDecoded(text); }

std::optional<QStringList> AppLinkUri::pathSegments(const QUrl &url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/')) path.remove(0, 1);
    QStringList segments;
    if (path.isEmpty()) return segments;
    for (const QString &raw : path.split(u'/')) {
        // One undecodable segment rejects the whole path. Empty segments are kept, so "/video/"
        // gives "video" and "".
        const auto decoded = decodeComponent(raw);
        if (!decoded) return std::nullopt;
        segments.append(*decoded);
    }
    return segments;
}

std::optional<QStringList> AppLinkUri::routeSegments(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    auto segments = pathSegments(url);
    if (!segments || scheme == QLatin1String("http") || scheme == QLatin1String("https")) return segments;
    const QString host = url.host().toLower();
    if (!host.isEmpty()) segments->prepend(host);
    return segments;
}

// An own-scheme link passes whatever it names. For web links the host must match entirely, so a
// subdomain is refused, and an empty website host matches none.
bool AppLinkUri::isAppLink(const QUrl &url, const QString &websiteHost) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(Scheme)) return true;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !websiteHost.isEmpty()
           && url.host().compare(websiteHost, Qt::CaseInsensitive) == 0;
}

} // namespace qh
