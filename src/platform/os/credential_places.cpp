#include "platform/os/credential_places.h"

#include <unistd.h>

namespace qh::platform::os {

namespace {

struct HomePlace {
    const char16_t *path;  // relative to home; a folder ends with "/"
    CredentialKind kind;
};

// Where the common tools keep their keys and tokens, relative to the home folder.
const HomePlace kHomePlaces[] = {
    {u".ssh/", CredentialKind::privateKey},
    {u".gnupg/", CredentialKind::privateKey},
    {u".aws/", CredentialKind::cloudCli},
    {u".azure/", CredentialKind::cloudCli},
    {u".config/gcloud/", CredentialKind::cloudCli},
    {u".kube/", CredentialKind::cloudCli},
    {u".docker/config.json", CredentialKind::cloudCli},
    {u".config/doctl/", CredentialKind::cloudCli},
    {u".oci/", CredentialKind::cloudCli},
    {u".terraform.d/credentials.tfrc.json", CredentialKind::cloudCli},
    {u".config/hcloud/", CredentialKind::cloudCli},
    {u".fly/", CredentialKind::cloudCli},
    {u".vault-token", CredentialKind::cloudCli},
    {u".config/op/", CredentialKind::cloudCli},
    {u".config/gh/", CredentialKind::codingCli},
    {u".config/glab-cli/", CredentialKind::codingCli},
    {u".config/hub", CredentialKind::codingCli},
    {u".codex/", CredentialKind::codingCli},
    {u".claude/.credentials.json", CredentialKind::codingCli},
    {u".claude.json", CredentialKind::mcpConfig},
    {u".claude/mcp.json", CredentialKind::mcpConfig},
    {u"Library/Application Support/Claude/claude_desktop_config.json", CredentialKind::mcpConfig},
    {u".gemini/oauth_creds.json", CredentialKind::codingCli},
    {u".config/github-copilot/", CredentialKind::codingCli},
    {u".npmrc", CredentialKind::packageToken},
    {u".yarnrc.yml", CredentialKind::packageToken},
    {u".pypirc", CredentialKind::packageToken},
    {u".netrc", CredentialKind::packageToken},
    {u"_netrc", CredentialKind::packageToken},
    {u".git-credentials", CredentialKind::packageToken},
    {u".config/git/credentials", CredentialKind::packageToken},
    {u".cargo/credentials.toml", CredentialKind::packageToken},
    {u".cargo/credentials", CredentialKind::packageToken},
    {u".gem/credentials", CredentialKind::packageToken},
    {u".composer/auth.json", CredentialKind::packageToken},
    {u".config/composer/auth.json", CredentialKind::packageToken},
    {u".m2/settings-security.xml", CredentialKind::packageToken},
    {u".gradle/gradle.properties", CredentialKind::packageToken},
    {u".config/rclone/", CredentialKind::syncTool},
    {u".s3cfg", CredentialKind::syncTool},
    {u".boto", CredentialKind::syncTool},
    {u".local/share/keyrings/", CredentialKind::keyring},
    {u".local/share/kwalletd/", CredentialKind::keyring},
    {u".password-store/", CredentialKind::keyring},
    {u".pki/", CredentialKind::keyring},
    {u".config/chromium/", CredentialKind::browserStore},
    {u".config/google-chrome/", CredentialKind::browserStore},
    {u".config/google-chrome-beta/", CredentialKind::browserStore},
    {u".config/google-chrome-unstable/", CredentialKind::browserStore},
    {u".config/BraveSoftware/", CredentialKind::browserStore},
    {u".config/microsoft-edge/", CredentialKind::browserStore},
    {u".config/vivaldi/", CredentialKind::browserStore},
    {u".config/opera/", CredentialKind::browserStore},
    {u".mozilla/", CredentialKind::browserStore},
    {u".thunderbird/", CredentialKind::browserStore},
    {u"snap/chromium/", CredentialKind::browserStore},
    {u"snap/firefox/", CredentialKind::browserStore},
    {u".var/app/org.chromium.Chromium/", CredentialKind::browserStore},
    {u".var/app/com.google.Chrome/", CredentialKind::browserStore},
    {u".var/app/org.mozilla.firefox/", CredentialKind::browserStore},
    {u".var/app/com.brave.Browser/", CredentialKind::browserStore},
    {u".bash_history", CredentialKind::shellHistory},
    {u".zsh_history", CredentialKind::shellHistory},
    {u".zhistory", CredentialKind::shellHistory},
    {u".histfile", CredentialKind::shellHistory},
    {u".sh_history", CredentialKind::shellHistory},
    {u".local/share/fish/fish_history", CredentialKind::shellHistory},
    {u".python_history", CredentialKind::shellHistory},
    {u".node_repl_history", CredentialKind::shellHistory},
    {u".psql_history", CredentialKind::shellHistory},
    {u".mysql_history", CredentialKind::shellHistory},
    {u".sqlite_history", CredentialKind::shellHistory},
    {u".rediscli_history", CredentialKind::shellHistory},
    {u".irb_history", CredentialKind::shellHistory},
    {u".php_history", CredentialKind::shellHistory},
    {u".lesshst", CredentialKind::shellHistory},
    {u".ipython/profile_default/history.sqlite", CredentialKind::shellHistory},
};

struct SystemPlace {
    const char16_t *path;
    bool folder;
};

const SystemPlace kSystemPlaces[] = {
    {u"/etc/shadow", false},  {u"/etc/gshadow", false}, {u"/etc/sudoers", false},
    {u"/etc/sudoers.d", true}, {u"/etc/ssh", true},
};

// Folders that hold keys wherever they lie: another account's home, a copy in a backup.
const char16_t *const kKeyFolders[] = {u".ssh", u".gnupg", u".aws", u".password-store"};
// Files that hold a token wherever they lie.
const char16_t *const kTokenNames[] = {u".netrc", u"_netrc", u".git-credentials"};

// Names that hold a key or a browser's secrets wherever they lie.
// ("identity", ssh's oldest name, is only refused inside ~/.ssh: elsewhere it is an ordinary word.)
const char16_t *const kKeyNames[] = {u"id_rsa", u"id_dsa", u"id_ecdsa", u"id_ed25519", u"id_ecdsa_sk", u"id_ed25519_sk"};
// SQLite's journal, write-ahead log and shared memory sit beside each under the same name.
const char16_t *const kBrowserStoreNames[] = {u"Cookies",  u"Login Data",   u"Login Data For Account", u"Web Data",
                                              u"Local State", u"key4.db",   u"key3.db",                u"logins.json",
                                              u"cookies.sqlite", u"signons.sqlite"};
const char16_t *const kKeyExtensions[] = {u".pem", u".p12", u".pfx", u".keystore", u".jks", u".ppk"};

bool inside(const QString &path, const QString &place, bool folder) {
    if (!folder) return path == place;
    return path == place || (path.startsWith(place) && path.size() > place.size() && path.at(place.size()) == u'/');
}

QString withoutSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

} // namespace

QList<CredentialPlace> CredentialPlaces::relativeToHome() {
    QList<CredentialPlace> out;
    for (const HomePlace &p : kHomePlaces) {
        const QString rel = QString::fromUtf16(p.path);
        const bool folder = rel.endsWith(u'/');
        out.append({folder ? rel.chopped(1) : rel, folder, p.kind});
    }
    return out;
}

QList<CredentialPlace> CredentialPlaces::under(const QString &home, const QStringList &appPrivate) {
    QList<CredentialPlace> out;
    const QString root = withoutSlash(home);
    if (!root.isEmpty())
        for (CredentialPlace place : relativeToHome()) {
            place.path = root + u'/' + place.path;
            out.append(std::move(place));
        }
    for (const SystemPlace &p : kSystemPlaces) out.append({QString::fromUtf16(p.path), p.folder, CredentialKind::systemSecret});
    for (const QString &place : appPrivate)
        if (!place.isEmpty()) out.append({withoutSlash(place), true, CredentialKind::appPrivate});
    return out;
}

std::optional<CredentialKind> CredentialPlaces::match(const QString &absolutePath, const QString &home,
                                                      const QStringList &appPrivate) {
    return match(absolutePath, under(home, appPrivate));
}

std::optional<CredentialKind> CredentialPlaces::match(const QString &absolutePath, const QList<CredentialPlace> &places) {
    const QString path = withoutSlash(absolutePath);
    for (const CredentialPlace &place : places)
        if (inside(path, place.path, place.folder)) return place.kind;
    for (const QStringView segment : QStringView(path).split(u'/'))
        for (const char16_t *folder : kKeyFolders)
            if (segment == QStringView(folder))
                return segment == u".aws" ? CredentialKind::cloudCli
                       : segment == u".password-store" ? CredentialKind::keyring
                                                       : CredentialKind::privateKey;
    return matchName(path.mid(path.lastIndexOf(u'/') + 1));
}

std::optional<CredentialKind> CredentialPlaces::matchName(const QString &name) {
    for (const char16_t *key : kKeyNames)
        if (name == QStringView(key)) return CredentialKind::privateKey;
    for (const char16_t *token : kTokenNames)
        if (name == QStringView(token)) return CredentialKind::packageToken;
    for (const char16_t *ext : kKeyExtensions)
        if (name.endsWith(QStringView(ext), Qt::CaseInsensitive)) return CredentialKind::privateKey;
    for (const char16_t *store : kBrowserStoreNames) {
        const QStringView s(store);
        if (name == s || (name.startsWith(s) && name.size() > s.size() && name.at(s.size()) == u'-'))
            return CredentialKind::browserStore;
    }
    return std::nullopt;
}

bool CredentialPlaces::looksLikePrivateKey(QByteArrayView head) {
    qsizetype i = 0;
    if (head.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    const QByteArrayView rest = head.sliced(i);
    if (rest.startsWith("PuTTY-User-Key-File-")) return true;
    if (!rest.startsWith("-----BEGIN ")) return false;
    const qsizetype eol = rest.indexOf('\n');
    const QByteArrayView first = eol < 0 ? rest : rest.first(eol);
    if (first.contains("PRIVATE KEY")) return true;
    // "openssl ecparam -genkey" writes the curve's parameters before the key itself.
    return first.startsWith("-----BEGIN EC PARAMETERS-----") && rest.contains("-----BEGIN EC PRIVATE KEY-----");
}

bool CredentialPlaces::descriptorHoldsPrivateKey(int fd) {
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    return looksLikePrivateKey(QByteArrayView(buffer, n));
}

QString CredentialPlaces::describe(CredentialKind kind) {
    switch (kind) {
    case CredentialKind::privateKey: return QStringLiteral("a private key");
    case CredentialKind::cloudCli: return QStringLiteral("a cloud tool's credentials");
    case CredentialKind::codingCli: return QStringLiteral("a coding tool's sign-in");
    case CredentialKind::packageToken: return QStringLiteral("a package or git token");
    case CredentialKind::syncTool: return QStringLiteral("a sync tool's credentials");
    case CredentialKind::keyring: return QStringLiteral("a keyring or password store");
    case CredentialKind::browserStore: return QStringLiteral("a browser's cookies or logins");
    case CredentialKind::appPrivate: return QStringLiteral("Quarnhold's own private data");
    case CredentialKind::systemSecret: return QStringLiteral("the system's passwords or keys");
    case CredentialKind::mcpConfig: return QStringLiteral("an assistant's MCP servers and their keys");
    case CredentialKind::shellHistory: return QStringLiteral("a shell's or console's history");
    }
    return QStringLiteral("credentials");
}

} // namespace qh::platform::os
