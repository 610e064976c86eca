#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "services/shell/command_log.h"
#include "temp_home.h"

using qh::CommandLog;

namespace {

struct Redaction {
    const char *command;
    const char *logged;
};

void PrintTo(const Redaction &r, std::ostream *os) { *os << r.command; }

class CommandLogRedaction : public ::testing::TestWithParam<Redaction> {};

const QFileDevice::Permissions kWide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther;

bool readableByOthers(const QString &path) {
    return QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace

TEST_P(CommandLogRedaction, HidesTheSecretAndKeepsTheRest) {
    EXPECT_EQ(CommandLog::redact(QString::fromUtf8(GetParam().command)).toStdString(), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLogRedaction,
    ::testing::Values(
        Redaction{R"(curl -H "Authorization: Bearer eyJhbGciOi.abc-123" https://api.example.com)",
                  R"(curl -H "Authorization: Bearer [redacted]" https://api.example.com)"},
        Redaction{"export OPENAI_API_KEY=sk-live-1234567890", "export OPENAI_API_KEY=[redacted]"},
        Redaction{R"(GITHUB_TOKEN="ghp abc" gh repo list)", "GITHUB_TOKEN=[redacted] gh repo list"},
        Redaction{"AWS_SECRET=xyz; DB_PASSWORD='p w' run", "AWS_SECRET=[redacted]; DB_PASSWORD=[redacted] run"},
        Redaction{"PASSWORD=hunter2 ./deploy", "PASSWORD=[redacted] ./deploy"},
        Redaction{"git clone https://me:s3cret@github.com/me/x.git",
                  "git clone https://me:[redacted]@github.com/me/x.git"},
        Redaction{"mysql --password=hunter2 -u root", "mysql --password=[redacted] -u root"},
        Redaction{"curl -u admin:s3cret https://x", "curl -u admin:[redacted] https://x"},
        Redaction{"curl --user='me:p4ss' https://x", "curl --user='me:[redacted]' https://x"},
        // Ordinary words and variables that only name a secret stay as they are.
        Redaction{"echo monkey=banana keyboard", "echo monkey=banana keyboard"},
        Redaction{R"(curl -H "Authorization: Bearer $TOKEN" https://x)", R"(curl -H "Authorization: Bearer $TOKEN" https://x)"},
        Redaction{"open https://example.com/a:b@c", "open https://example.com/a:b@c"}));

TEST(CommandLogFile, IsOwnerOnlyEvenWhenAnOlderOneWasNot) {
    const QString ws = qh::test::TempHome::current()->path() + QStringLiteral("/ws");
    const QString path = CommandLog::pathIn(ws);
    CommandLog::append(ws, QStringLiteral("one\n"));
    EXPECT_FALSE(readableByOthers(path));

    QFile(path).setPermissions(kWide);
    CommandLog::append(ws, QStringLiteral("two\n"));
    EXPECT_FALSE(readableByOthers(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "one\ntwo\n");
}

TEST(CommandLogFile, RotatesPastItsSizeKeepingOneOlderFile) {
    const QString ws = qh::test::TempHome::current()->path() + QStringLiteral("/ws");
    const QString path = CommandLog::pathIn(ws);
    CommandLog::append(ws, QString(CommandLog::kRotateBytes - 1, u'a') + u'\n');
    CommandLog::append(ws, QStringLiteral("next\n"));
    EXPECT_EQ(QFileInfo(path).size(), 5);
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), CommandLog::kRotateBytes);
    EXPECT_FALSE(readableByOthers(path));

    CommandLog::append(ws, QString(CommandLog::kRotateBytes, u'b') + u'\n');
    CommandLog::append(ws, QStringLiteral("last\n"));
    // Only one older file is kept: the first one is gone.
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), CommandLog::kRotateBytes + 6);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".2")));
    EXPECT_EQ(QFileInfo(path).size(), 5);
}
