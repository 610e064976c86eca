#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/avatar/avatar_recommendation_service.h"

namespace qh {

// The dashboard's "Nearby Avatars": other people's avatars recommended for the current one.
// Paints from the last answer cached for the same avatar, then asks the server; an empty answer
// never empties a shown strip nor overwrites the cache. One state per current avatar.
class AvatarsInSyncSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {avatarId, name, imageUrl, description (repaired), userId, matchScore (int or null),
    // verified (bool or null)} per card.
    Q_PROPERTY(QVariantList avatars READ avatarRows NOTIFY changed)
public:
    static constexpr int Limit = 20;
    static inline const QString KeyPrefix = QStringLiteral("dash:nearby_avatars:");

    explicit AvatarsInSyncSectionState(QObject *parent = nullptr);
    ~AvatarsInSyncSectionState() override;

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _loading; }
    const QList<RecommendedAvatar> &avatars() const { return _avatars; }
    QVariantList avatarRows() const;
    // The cache key, fixed on first use: the prefix and the current avatar id, or "null".
    QString cacheKey();

    // The drawer's picture: the owner's profile, when both ids are known.
    Q_INVOKABLE bool openProfile(const QString &avatarId, const QString &userId);
    // The drawer's "Start Chat": the chat between avatars with this one.
    Q_INVOKABLE void startChat(int index);

    // A description whose UTF-8 bytes arrived one per character, read back as UTF-8. Text that
    // is not such bytes (a unit above 255, no lead byte, or bytes that are not valid UTF-8, as
    // in a plain "Café") comes back unchanged.
    static QString decodeEmotions(const QString &text);

signals:
    void changed();

private:
    void seedFromCache();
    QCoro::Task<> load();

    QList<RecommendedAvatar> _avatars;
    bool _loading = true;
    bool _shown = true;
    std::optional<QString> _cacheKey;
};

} // namespace qh
