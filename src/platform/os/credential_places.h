#pragma once
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh::platform::os {

// What a credential place holds, for the refusal's wording and for tests.
enum class CredentialKind {
    privateKey,      // ssh and gpg keys, pem/p12 key files
    cloudCli,        // aws, gcloud, azure, kube, docker
    codingCli,       // coding assistants' auth files
    packageToken,    // .npmrc, .pypirc, .netrc, cargo, git credentials
    syncTool,        // rclone and its kin
    keyring,         // the desktop keyrings and password stores
    browserStore,    // cookie, login and token stores of browsers
    appPrivate,      // the app's own data and settings, the local service's token
    systemSecret,    // /etc/shadow and its kin
    mcpConfig,       // assistants' MCP server lists, whose entries carry env and headers
    shellHistory,    // shells' and REPLs' histories, where typed passwords and tokens end up
};

// One place, absolute. A folder hides everything below it.
struct CredentialPlace {
    QString path;
    bool folder = false;
    CredentialKind kind = CredentialKind::privateKey;
};

// Where the common tools of this platform keep private keys and credentials, by kind, so that
// the file tools, the shell rules and the sandbox refuse one list. Callers add the app's own
// private folders (`appPrivate`): this layer does not know the product's layout.
class CredentialPlaces {
public:
    CredentialPlaces() = delete;

    // Every fixed place under home (and the system's), whether it exists or not, plus the
    // given app-private places.
    static QList<CredentialPlace> under(const QString &home, const QStringList &appPrivate = {});

    // The kind of credential place that an absolute, normalised path is or lies inside; none
    // for an ordinary path. Also matches by name where the tools keep their stores at varying
    // depths (a browser profile's "Cookies", "Login Data", any "id_rsa", any ".ssh" folder).
    static std::optional<CredentialKind> match(const QString &absolutePath, const QString &home,
                                               const QStringList &appPrivate = {});
    // The same against places worked out once (under()), for walks that test many paths.
    static std::optional<CredentialKind> match(const QString &absolutePath, const QList<CredentialPlace> &places);
    // The names alone: keys and browsers' stores wherever they lie.
    static std::optional<CredentialKind> matchName(const QString &fileName);
    // The home folder's places with paths relative to it (".ssh", ".cargo/credentials.toml"),
    // for rules that meet paths as the person wrote them.
    static QList<CredentialPlace> relativeToHome();

    // Whether a file's first bytes look like a private key (PEM, OpenSSH, PGP, PuTTY).
    static bool looksLikePrivateKey(QByteArrayView head);
    // The same for an open descriptor, read with pread so the file offset is not moved.
    static bool descriptorHoldsPrivateKey(int fd);

    // A short text for a refusal: "an SSH or GPG key", "a browser's cookies or logins", …
    static QString describe(CredentialKind kind);
};

} // namespace qh::platform::os
