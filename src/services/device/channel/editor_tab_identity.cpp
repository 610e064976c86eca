#include "services/device/channel/editor_tab_identity.h"
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

namespace qh {

namespace {
bool identityIsWebUrl(const QUrl &url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.authority().isEmpty();
}

// A missing value equals only a missing value.
bool identitySameValue(const QUrlQuery &a, const QUrlQuery &b, const QString &key) {
    if (a.hasQueryItem(key) != b.hasQueryItem(key)) return false;
    return a.queryItemValue(key, QUrl::FullyDecoded) == b.queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

bool sameEditorDocument(const QString &wantedUrl, const QString &tabUrl) {
    const QUrl wanted(wantedUrl, QUrl::StrictMode);
    const QUrl tab(tabUrl, QUrl::StrictMode);
    if (!identityIsWebUrl(wanted) || !identityIsWebUrl(tab)) return false;
    const auto portOf = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    if (wanted.scheme() != tab.scheme() || wanted.host().compare(tab.host(), Qt::CaseInsensitive) != 0 ||
        portOf(wanted) != portOf(tab) || wanted.path() != tab.path())
        return false;
    const QUrlQuery want(wanted);
    const QUrlQuery has(tab);
    const auto key = [](const char *k) { return QString::fromLatin1(k); };
    const bool namesDocument = want.hasQueryItem(key("board")) || want.hasQueryItem(key("project")) ||
                               want.hasQueryItem(key("resume")) || want.hasQueryItem(key("fromSceneList"));
    if (!namesDocument && !identitySameValue(want, has, key("mode"))) return false;
    // A tab that began as a new document and has since become a project is that document.
    if (want.hasQueryItem(key("new")) && !has.hasQueryItem(key("project")) && !identitySameValue(want, has, key("new")))
        return false;
    if (want.hasQueryItem(key("aspect")) && !want.hasQueryItem(key("resume")) &&
        !want.hasQueryItem(key("fromSceneList")) && !identitySameValue(want, has, key("aspect")))
        return false;
    for (const char *k : {"board", "project", "resume", "fromSceneList", "src"})
        if (want.hasQueryItem(key(k)) && !identitySameValue(want, has, key(k))) return false;
    return true;
}

QString editorWindowIdentity(const QString &editor, const QString &docId, const QString &uid,
                             const QString &activityId, const QString &conversationId, const QString &creationKey,
                             bool newDocument) {
    const QString user = uid.trimmed();
    const QString kind = editor.trimmed();
    const QString doc = docId.trimmed();
    if (!doc.isEmpty()) return user + QStringLiteral(":doc:") + kind + QLatin1Char(':') + doc;
    const QString activity = activityId.trimmed();
    if (newDocument && !activity.isEmpty()) {
        QString key = user + QStringLiteral(":activity:") + activity + QLatin1Char(':') + kind;
        const QString creation = creationKey.trimmed();
        if (!creation.isEmpty()) key += QLatin1Char(':') + creation;
        return key;
    }
    return user + QStringLiteral(":conversation:") + conversationId.trimmed() + QLatin1Char(':') + kind;
}

QString editorCreationMint(const QString &identity, const QString &preset, const QString &title) {
    const QByteArray joined = (identity + QLatin1Char('|') + preset + QLatin1Char('|') + title).toUtf8();
    const QByteArray hex = QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex();
    return QStringLiteral("d") + QString::fromLatin1(hex.left(16));
}

} // namespace qh
