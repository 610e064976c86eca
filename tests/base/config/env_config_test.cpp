#include <gtest/gtest.h>

#include "base/config/env_config.h"

using qh::EnvConfig;

TEST(EnvConfig, DerivesTheAgentBrowserValuesFromTheWebsiteOrigin) {
    struct Case {
        const char *origin;
        bool local;
        const char *profile;
    };
    const Case cases[] = {
        {"https://quarnhold.com", false, "agent-chrome"},
        {"https://localhost", true, "agent-chrome-localhost-443"},
        {"http://localhost", true, "agent-chrome-localhost-80"},
        {"http://127.0.0.1:8080", true, "agent-chrome-127_0_0_1-8080"},
        {"http://127.0.0.1:3000", true, "agent-chrome-127_0_0_1-3000"},
        {"https://LOCALHOST:8443", true, "agent-chrome-localhost-8443"},
        // Only the two names count: another loopback address or a look-alike host is remote.
        {"http://127.0.0.2:3000", false, "agent-chrome"},
        {"https://localhost.example.com", false, "agent-chrome"},
        // Does not parse as a URL with a host.
        {"http://local host:3000", false, "agent-chrome"},
        {"", false, "agent-chrome"},
    };
    for (const Case &c : cases) {
        EnvConfig::ScopedOverride origins(std::nullopt, QString::fromUtf8(c.origin));
        EXPECT_EQ(EnvConfig::usesLocalWebsite(), c.local) << c.origin;
        EXPECT_EQ(EnvConfig::agentChromeProfileName(), QString::fromUtf8(c.profile)) << c.origin;
    }
}

TEST(EnvConfig, OverrideReplacesTheBuiltInOriginsUntilReset) {
    const QString builtInServer = EnvConfig::serverOrigin();
    ASSERT_TRUE(builtInServer.startsWith("https://")) << builtInServer.toStdString();
    ASSERT_FALSE(builtInServer.endsWith('/'));
    ASSERT_TRUE(EnvConfig::websiteOrigin().startsWith("https://"));
    ASSERT_FALSE(EnvConfig::websiteOrigin().endsWith('/'));
    // The shipped build drives the production browser profile.
    EXPECT_FALSE(EnvConfig::usesLocalWebsite());
    {
        EnvConfig::ScopedOverride origins(QStringLiteral("http://127.0.0.1:4100"), std::nullopt);
        EXPECT_EQ(EnvConfig::serverOrigin(), "http://127.0.0.1:4100");
        EXPECT_EQ(EnvConfig::websiteOrigin(), EnvConfig::builtInWebsiteOrigin());
    }
    EXPECT_EQ(EnvConfig::serverOrigin(), builtInServer);
}
