// The one table of credential places: kinds by path and by name, the places every consumer
// hides, and the private-key test on a file's first bytes and on a descriptor.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "platform/os/credential_places.h"

using qh::platform::os::CredentialKind;
using qh::platform::os::CredentialPlace;
using qh::platform::os::CredentialPlaces;
using namespace Qt::StringLiterals;

namespace {

const QString kHome = u"/home/me"_s;
const QStringList kApp = {u"/home/me/.local/share/Quarnhold/Quarnhold"_s, u"/home/me/Quarnhold/.browser"_s,
                          u"/home/me/Quarnhold/.local-service/token"_s};

struct KindCase {
    QString path;
    std::optional<CredentialKind> kind;
};

} // namespace

TEST(CredentialPlaces, MatchesEachKindByPlaceAndByName) {
    const QList<KindCase> cases = {
        {u"/home/me/.ssh"_s, CredentialKind::privateKey},
        {u"/home/me/.ssh/config"_s, CredentialKind::privateKey},
        {u"/home/me/.gnupg/private-keys-v1.d/A.key"_s, CredentialKind::privateKey},
        {u"/home/me/.aws/credentials"_s, CredentialKind::cloudCli},
        {u"/home/me/.config/gcloud/access_tokens.db"_s, CredentialKind::cloudCli},
        {u"/home/me/.codex/auth.json"_s, CredentialKind::codingCli},
        {u"/home/me/.config/gh/hosts.yml"_s, CredentialKind::codingCli},
        {u"/home/me/.cargo/credentials.toml"_s, CredentialKind::packageToken},
        {u"/home/me/.npmrc"_s, CredentialKind::packageToken},
        {u"/home/me/.config/rclone/rclone.conf"_s, CredentialKind::syncTool},
        {u"/home/me/.local/share/keyrings/login.keyring"_s, CredentialKind::keyring},
        {u"/home/me/.config/chromium/Default/Cookies"_s, CredentialKind::browserStore},
        {u"/home/me/.mozilla/firefox/x.default/logins.json"_s, CredentialKind::browserStore},
        {u"/home/me/Quarnhold/.browser/agent/Default/Cookies"_s, CredentialKind::appPrivate},
        {u"/home/me/Quarnhold/.local-service/token"_s, CredentialKind::appPrivate},
        {u"/home/me/.local/share/Quarnhold/Quarnhold/prefs.sqlite"_s, CredentialKind::appPrivate},
        {u"/etc/shadow"_s, CredentialKind::systemSecret},
        // Assistants' MCP files carry their servers' env and headers; histories keep what was typed.
        {u"/home/me/.claude.json"_s, CredentialKind::mcpConfig},
        {u"/home/me/.claude/mcp.json"_s, CredentialKind::mcpConfig},
        {u"/home/me/Library/Application Support/Claude/claude_desktop_config.json"_s, CredentialKind::mcpConfig},
        {u"/home/me/.bash_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.zsh_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.local/share/fish/fish_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.python_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.node_repl_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.psql_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.mysql_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.sqlite_history"_s, CredentialKind::shellHistory},
        {u"/home/me/.lesshst"_s, CredentialKind::shellHistory},
        {u"/home/me/.claude/settings.json"_s, std::nullopt},
        {u"/home/me/.bashrc"_s, std::nullopt},
        // By name wherever they lie, with SQLite's files beside a store.
        {u"/home/me/backup/id_ed25519"_s, CredentialKind::privateKey},
        {u"/home/me/work/server.PEM"_s, CredentialKind::privateKey},
        {u"/home/me/other/profile/Cookies-journal"_s, CredentialKind::browserStore},
        {u"/home/me/other/profile/Login Data"_s, CredentialKind::browserStore},
        {u"/mnt/backup/olduser/.ssh/id_work"_s, CredentialKind::privateKey},
        {u"/mnt/backup/olduser/.aws/config"_s, CredentialKind::cloudCli},
        {u"/srv/site/.netrc"_s, CredentialKind::packageToken},
        // Neighbours and look-alikes stay ordinary.
        {u"/home/me/.sshfs/notes.txt"_s, std::nullopt},
        {u"/home/me/.cargo/config.toml"_s, std::nullopt},
        {u"/home/me/.local/share/recently-used.xbel"_s, std::nullopt},
        {u"/home/me/Quarnhold/notes.txt"_s, std::nullopt},
        {u"/home/me/Quarnhold/.browser-notes"_s, std::nullopt},
        {u"/home/me/backup/id_ed25519.pub"_s, std::nullopt},
        {u"/home/me/src/identity/user.ts"_s, std::nullopt},
        {u"/home/me/Documents/Cookies recipe.txt"_s, std::nullopt},
        {u"/home/me/.npmrc.bak/x"_s, std::nullopt},
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(CredentialPlaces::match(c.path, kHome, kApp), c.kind) << c.path.toStdString();
}

TEST(CredentialPlaces, UnderNamesEveryHomePlaceBelowThatHomeAndTheAppsOwn) {
    const QList<CredentialPlace> places = CredentialPlaces::under(kHome + u'/', kApp);
    const QList<CredentialPlace> relative = CredentialPlaces::relativeToHome();
    ASSERT_FALSE(relative.isEmpty());
    for (const CredentialPlace &r : relative) {
        EXPECT_FALSE(r.path.startsWith(u'/') || r.path.endsWith(u'/')) << r.path.toStdString();
        const bool found = std::any_of(places.begin(), places.end(), [&](const CredentialPlace &p) {
            return p.path == kHome + u'/' + r.path && p.folder == r.folder && p.kind == r.kind;
        });
        EXPECT_TRUE(found) << r.path.toStdString();
    }
    for (const QString &app : kApp) {
        const bool found = std::any_of(places.begin(), places.end(), [&](const CredentialPlace &p) {
            return p.path == app && p.kind == CredentialKind::appPrivate;
        });
        EXPECT_TRUE(found) << app.toStdString();
    }
    // With no home the system's places still stand.
    EXPECT_EQ(CredentialPlaces::match(u"/.ssh/id_rsa"_s, QString()), CredentialKind::privateKey);
    EXPECT_EQ(CredentialPlaces::match(u"/etc/sudoers.d/me"_s, QString()), CredentialKind::systemSecret);
}

TEST(CredentialPlaces, KnowsAPrivateKeyByItsFirstBytes) {
    const QList<std::pair<QByteArray, bool>> cases = {
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n", true},
        {"-----BEGIN RSA PRIVATE KEY-----\r\nMIIE\r\n", true},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n", true},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n", true},
        {"\xEF\xBB\xBF\n\n  -----BEGIN EC PRIVATE KEY-----\n", true},
        {"-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n-----BEGIN EC PRIVATE KEY-----\n", true},
        {"PuTTY-User-Key-File-3: ssh-ed25519\n", true},
        {"-----BEGIN CERTIFICATE-----\nMIID\n", false},
        {"-----BEGIN PUBLIC KEY-----\n", false},
        {"-----BEGIN EC PARAMETERS-----\nBggq\n-----END EC PARAMETERS-----\n", false},
        {"ssh-ed25519 AAAAC3Nz me@host\n", false},
        {"my notes mention -----BEGIN RSA PRIVATE KEY-----\n", false},
        {"-----BEGIN NOTES-----\nthe PRIVATE KEY is elsewhere\n", false},
        {"", false},
    };
    for (const auto &[head, key] : cases) EXPECT_EQ(CredentialPlaces::looksLikePrivateKey(head), key) << head.toStdString();
}

TEST(CredentialPlaces, ReadsTheDescriptorWithoutMovingItsOffset) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"plain.txt"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    f.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    EXPECT_TRUE(CredentialPlaces::descriptorHoldsPrivateKey(fd));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    ::close(fd);
    // A descriptor that cannot be read holds nothing to refuse.
    EXPECT_FALSE(CredentialPlaces::descriptorHoldsPrivateKey(-1));
}
