#include <gtest/gtest.h>

#include <QFile>
#include <stdexcept>

#include "base/config/server_choice.h"
#include "platform/cloud/cloud_project.h"
#include "temp_home.h"

using namespace qh;

TEST(ServerChoice, TypedAddressesBecomeOriginsOrAreRefused) {
    const struct {
        const char *typed;
        const char *origin;  // empty: refused
    } cases[] = {
        {"192.168.1.20:8443", "https://192.168.1.20:8443"},
        {"  https://home.example:8443/ ", "https://home.example:8443"},
        {"http://10.0.0.2:8080", "http://10.0.0.2:8080"},
        {"https://[fd00::2]:8443", "https://[fd00::2]:8443"},
        {"", ""},
        {"ftp://home.example", ""},
        {"https://home.example/cloud", ""},
        {"https://home.example?x=1", ""},
        {"https://ann:pw@home.example", ""},
        {"https://", ""},
    };
    for (const auto &c : cases) {
        const auto origin = ServerChoice::parseOrigin(QString::fromUtf8(c.typed));
        if (*c.origin == 0) {
            EXPECT_FALSE(origin) << c.typed;
        } else {
            ASSERT_TRUE(origin) << c.typed;
            EXPECT_EQ(ServerChoice::originText(*origin), QString::fromUtf8(c.origin)) << c.typed;
        }
    }
}

TEST(ServerChoice, TheVariableWinsOverTheSavedChoiceWhichLastsUntilCleared) {
    EXPECT_FALSE(ServerChoice::current()) << "nothing chosen: this computer";
    ASSERT_TRUE(ServerChoice::save(QUrl("https://home.example:8443")));
    EXPECT_EQ(ServerChoice::current(), QUrl("https://home.example:8443"));
    EXPECT_EQ(QFile(ServerChoice::fileName()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    qputenv(ServerChoice::OriginVariable, "http://127.0.0.1:9000/");
    EXPECT_EQ(ServerChoice::current(), QUrl("http://127.0.0.1:9000"));
    qputenv(ServerChoice::OriginVariable, "not an origin");
    EXPECT_THROW(ServerChoice::current(), std::runtime_error);
    qunsetenv(ServerChoice::OriginVariable);

    ASSERT_TRUE(ServerChoice::clear());
    EXPECT_FALSE(ServerChoice::current());
}

TEST(ServerChoice, EachServerGetsACacheApartFromThisComputersOwnData) {
    using platform::cloud::CloudProject;
    const QString a = CloudProject::remoteDataDirectory(QUrl("https://home.example:8443"));
    EXPECT_NE(a, CloudProject::defaultDataDirectory());
    EXPECT_FALSE(a.startsWith(CloudProject::defaultDataDirectory() + "/"));
    EXPECT_NE(a, CloudProject::remoteDataDirectory(QUrl("https://home.example:9443")));
    EXPECT_EQ(CloudProject::streamUrlOf(QUrl("https://home.example:8443")), QUrl("wss://home.example:8443/cloud/v1/db"));
    EXPECT_EQ(CloudProject::streamUrlOf(QUrl("http://127.0.0.1:9000")), QUrl("ws://127.0.0.1:9000/cloud/v1/db"));
}
