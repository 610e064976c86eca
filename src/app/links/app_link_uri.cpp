#include "app/links/app_link_uri.h"
#include <QStringDecoder>
#include <cctype>

namespace qh {

QString AppLinkUri::encodeComponent(const QString &text) {
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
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

std::optional<QString> AppLinkUri::decodeComponent(const QString &text) {
    if (!text.contains(u'%')) return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = isxdigit(static_cast<unsigned char>(utf8[i + 1])) ? QByteArray(1, utf8[i + 1]).toInt(nullptr, 16) : -1;
        const int low = isxdigit(static_cast<unsigned char>(utf8[i + 2])) ? QByteArray(1, utf8[i + 2]).toInt(nullptr, 16) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

std::optional<QStringList> AppLinkUri::pathSegments(const QUrl &url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/')) path.remove(0, 1);
    QStringList segments;
    if (path.isEmpty()) return segments;
    for (const QString &raw : path.split(u'/')) {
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

bool AppLinkUri::isAppLink(const QUrl &url, const QString &websiteHost) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(Scheme)) return true;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !websiteHost.isEmpty()
           && url.host().compare(websiteHost, Qt::CaseInsensitive) == 0;
}

} // namespace qh
