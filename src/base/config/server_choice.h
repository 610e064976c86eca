#pragma once
#include <QString>
#include <QUrl>
#include <optional>

namespace qh {

// The server on another computer the person chose at sign-in, kept in the app's private data
// until they go back to "this computer". QUARNHOLD_SERVER_ORIGIN, when set, wins over it.
class ServerChoice {
public:
    ServerChoice() = delete;

    static constexpr const char *OriginVariable = "QUARNHOLD_SERVER_ORIGIN";

    // An http(s) origin from what a person typed ("host:port" means https); nullopt when it is
    // not one (a path, a query, user info, no host).
    static std::optional<QUrl> parseOrigin(const QString &text);
    static QString originText(const QUrl &origin);

    static std::optional<QUrl> saved();
    static bool save(const QUrl &origin);
    static bool clear();
    // The variable's origin, else the saved one; nullopt: this computer. Throws
    // std::runtime_error when the variable is set but not an origin.
    static std::optional<QUrl> current();

    static QString fileName();
};

} // namespace qh
