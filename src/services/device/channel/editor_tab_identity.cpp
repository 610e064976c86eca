#include "services/device/channel/editor_tab_identity.h"
#include <QCryptographicHash>

namespace qh {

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
