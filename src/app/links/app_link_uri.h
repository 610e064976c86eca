#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qh {

// How app links are read and share links written.
class AppLinkUri {
public:
    AppLinkUri() = delete;

    // The application's own URL scheme (registered with the desktop as x-scheme-handler).
    static constexpr const char *Scheme = "quarnhold";

    // As ECMAScript's encodeURIComponent: letters, digits and -_.!~*'() kept, every other
    // character percent-encoded as UTF-8.
    static QString encodeComponent(const QString &text);
    // Percent-decodes as UTF-8; nullopt for a malformed escape or malformed UTF-8.
    static std::optional<QString> decodeComponent(const QString &text);

    // The percent-decoded path segments: a leading "/" is not a segment, an empty path has
    // none; nullopt when a segment does not decode.
    static std::optional<QStringList> pathSegments(const QUrl &url);
    // The segments routing reads: for http and https the path segments; for any other scheme
    // the host (lower case, when not empty) followed by the path segments.
    static std::optional<QStringList> routeSegments(const QUrl &url);

    // A link the application acts on: its own scheme, or http(s) on the website's host.
    static bool isAppLink(const QUrl &url, const QString &websiteHost);
};

} // namespace qh
