#pragma once
#include <QString>
#include <optional>

namespace qh {

// The build-time configuration: the product server and website origins (https, no trailing
// slash), and what the agent's own browser derives from the website origin. Every HTTP client
// reads the origins from here, so tests point the whole application at a loopback server with
// one override.
class EnvConfig {
public:
    EnvConfig() = delete;

    static QString serverOrigin();
    static QString websiteOrigin();

    // Where the device channel connects: QUARNHOLD_DEVICE_CHANNEL_URL when set, else the one
    // the server on this computer serves it at, else the server origin as ws(s) with
    // "/ws/device-channel".
    static QString deviceChannelUrl();
    static void overrideDeviceChannelUrl(std::optional<QString> url);

    // The website origin's host is "localhost" or "127.0.0.1".
    static bool usesLocalWebsite();
    // The website serves its browser editors (studio, music editor): not the plain-http one on
    // this computer, which has none.
    static bool websiteServesEditors();
    // "agent-chrome", or "agent-chrome-<host>-<port>" for a local website.
    static QString agentChromeProfileName();

    // Host of the image generator's temporary file store: media there expire, so they are
    // never stored. Empty when the deployment has none.
    static QString temporaryMediaHost();
    // Replaces the built-in host until called with nullopt (tests).
    static void overrideTemporaryMediaHost(std::optional<QString> host);

    // The origins built into this binary, whatever the override says.
    static QString builtInServerOrigin();
    static QString builtInWebsiteOrigin();

    // Replaces the built-in origins until reset (tests); nullopt keeps that one built in.
    static void overrideOrigins(std::optional<QString> server, std::optional<QString> website);
    static void resetOrigins();

    // Puts the built-in origins back when it goes out of scope.
    class ScopedOverride {
    public:
        ScopedOverride(std::optional<QString> server, std::optional<QString> website) {
            overrideOrigins(std::move(server), std::move(website));
        }
        ~ScopedOverride() { resetOrigins(); }
        ScopedOverride(const ScopedOverride &) = delete;
        ScopedOverride &operator=(const ScopedOverride &) = delete;
    };
};

} // namespace qh
