#include "services/device/browser/social_routines_trust.h"
#include <QCryptographicHash>
#include "platform/crypto/signature.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "services/device/browser/social_post_browser.h"

#ifndef QH_SOCIAL_ROUTINES_KEY
#define QH_SOCIAL_ROUTINES_KEY ""
#endif

namespace qh {

int SocialRoutinesTrust::versionOf(const QString &source) { return SocialPostBrowser::versionOf(source); }

QByteArray SocialRoutinesTrust::signedMessage(int version, const QString &source) {
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QByteArray(contextLabel) + '\n' + QByteArray::number(version) + '\n' + digest;
}

bool SocialRoutinesTrust::verify(const Json &file, const QByteArray &publicKey) {
    if (!file.is_object()) return false;
    const Json *source = json::member(file, "source");
    const Json *version = json::member(file, "version");
    const Json *signature = json::member(file, "signature");
    if (!source || !source->is_string() || !version || !version->is_number()) return false;
    const std::optional<qint64> whole = json::truncatedInt(version->get<double>());
    if (!whole || *whole < 0 || *whole > std::numeric_limits<int>::max()) return false;
    const QString text = json::text(source);
    if (versionOf(text) != int(*whole)) return false;
    if (!signature || !signature->is_string()) return false;
    const auto decoded = QByteArray::fromBase64Encoding(json::text(signature).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    return platform::crypto::ed25519Verify(publicKey, signedMessage(int(*whole), text), *decoded);
}

QByteArray SocialRoutinesTrust::publicKey() {
    for (const QString &text : {platform::prefs::Prefs::instance().getString(QString::fromLatin1(KeySetting), QString()),
                                QString::fromLatin1(QH_SOCIAL_ROUTINES_KEY)}) {
        const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == 32) return decoded.decoded;
    }
    return {};
}

} // namespace qh
