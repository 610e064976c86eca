/*
 * Answers where the server, the website and the device channel are, taking run-time overrides
 * before the values built in by macro. The remaining functions derive from the effective origins,
 * so overriding an origin also moves the channel address, the local-website test and the browser
 * profile name.
 */
#include "base/config/env_config.h"

#include <QUrl>

// The deployment's origins; a release build passes its own with
// -DQH_SERVER_ORIGIN="..." -DQH_WEBSITE_ORIGIN="...".
#ifndef QH_SERVER_ORIGIN
#define QH_SERVER_ORIGIN "https://api.quarnhold.com"
#endif
#ifndef QH_WEBSITE_ORIGIN
#define QH_WEBSITE_ORIGIN "https://quarnhold.com"
#endif
// -DQH_TEMPORARY_MEDIA_HOST="..." when the deployment's image generator hands out expiring files.
#ifndef QH_TEMPORARY_MEDIA_HOST
#define QH_TEMPORARY_MEDIA_HOST ""
#endif

namespace qh {

namespace {
// Unset means no override; an empty string is still an override, because value_or looks only at
// presence.
std::optional<QString> g_serverOverride;
std::optional<QString> g_websiteOverride;
std::optional<QString> g_temporaryMediaHostOverride;
std::optional<QString> g_deviceChannelOverride;

bool isProfileNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}
} // namespace

QString EnvConfig::builtInServerOrigin() { return QStringLiteral(QH_SERVER_ORIGIN); }
QString EnvConfig::builtInWebsiteOrigin() { return QStringLiteral(QH_WEBSITE_ORIGIN); }

QString EnvConfig::serverOrigin() { return g_serverOverride.value_or(builtInServerOrigin()); }
QString EnvConfig::websiteOrigin() { return g_websiteOverride.value_or(builtInWebsiteOrigin()); }

// Replaces both at once: passing nullopt for one clears an earlier override of it.
void EnvConfig::overrideOrigins(std::optional<QString> server, std::optional<QString> website) {
    g_serverOverride = std::move(server);
    g_websiteOverride = std::move(website);
}

QString EnvConfig::temporaryMediaHost() {
    return g_temporaryMediaHostOverride.value_or(QStringLiteral(QH_TEMPORARY_MEDIA_HOST));
}

void EnvConfig::overrideTemporaryMediaHost(std::optional<QString> host) { g_temporaryMediaHostOverride = std::move(host); }

QString EnvConfig::deviceChannelUrl() {
    // The environment variable outranks even an override set in code; blank or unset, it is passed
    // over.
    const QString named = qEnvironmentVariable("QUARNHOLD_DEVICE_CHANNEL_URL").trimmed();
    if (!named.isEmpty()) return named;
    if (g_deviceChannelOverride) return *g_deviceChannelOverride;
    QUrl url(serverOrigin());
    // An https origin gives wss and any other scheme ws; setPath then replaces whatever path the
    // origin carried.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/device-channel"));
    return url.toString();
}

void EnvConfig::overrideDeviceChannelUrl(std::optional<QString> url) { g_deviceChannelOverride = std::move(url); }

void EnvConfig::resetOrigins() { overrideOrigins(std::nullopt, std::nullopt); }

bool EnvConfig::usesLocalWebsite() {
    // Strict parsing makes a malformed origin invalid, which counts as not local.
    const QUrl url(websiteOrigin(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}


bool EnvConfig::websiteServesEditors() {
    const QUrl origin(websiteOrigin());
    // False only for plain http on a local host; a local website over https still gives true.
    return !(origin.scheme() == QLatin1String("http") && usesLocalWebsite());
}

// Local websites get a profile per host and port, so two development servers do not share one,
// while all other origins use the same fixed name. For example, http on localhost port 3000 gives
// "agent-chrome-localhost-3000".
QString EnvConfig::agentChromeProfileName() {
    if (!usesLocalWebsite()) return QStringLiteral("agent-chrome");
    const QUrl url(websiteOrigin(), QUrl::StrictMode);
    QString host = url.host();
    for (QChar &c : host) {
        if (!isProfileNameChar(c)) c = QLatin1Char('_');
    }
    // QUrl reports -1 when the address names no port; the scheme's default is filled in, so
    // leaving out port 80 on http or writing it gives the same profile.
    const int port = url.port() >= 0 ? url.port() : (url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("agent-chrome-") + host + QLatin1Char('-') + QString::number(port);
}

} // namespace qh
