#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/models/keyed_list_model.h"

namespace qh {

// One avatar record of the list, shared with the detail screen (which writes entries back
// into the very map). Roles: avatarId, name ("Unknown" when absent), imageUrl, current.
struct AvatarTile {
    std::shared_ptr<platform::cloud::CloudMap> record;
    bool current = false;

    QString key() const;
    static QList<QByteArray> roleNames() { return {"avatarId", "name", "imageUrl", "current"}; }
    QVariant value(int role) const;
    bool operator==(const AvatarTile &other) const { return record == other.record && current == other.current; }
};

// The "My Avatars" page: the owned avatars as the list reader gives them, the current one
// marked, switching with one tap, and creating a new avatar (with the dialog's controller).
class AvatarsViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::platform::KeyedListModelBase *avatars READ avatarsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString currentAvatarId READ currentAvatarIdText NOTIFY changed)
public:
    explicit AvatarsViewController(QObject *parent = nullptr);
    ~AvatarsViewController() override;

    bool loading() const { return _loading; }
    const std::optional<QString> &currentAvatarId() const { return _currentAvatarId; }
    QString currentAvatarIdText() const { return _currentAvatarId.value_or(QString()); }
    const QList<std::shared_ptr<platform::cloud::CloudMap>> &records() const { return _records; }
    platform::KeyedListModelBase *avatarsModel() { return &_tiles; }
    // Cleared when the page goes: continuations after a wait then change nothing shown.
    bool active() const { return _active; }

    // The screen's chosen-picture slot, which the creation dialog fills and the creation reads.
    const std::optional<QString> &chosenPicture() const { return _chosenPicture; }
    void setChosenPicture(std::optional<QString> path) { _chosenPicture = std::move(path); }

    Q_INVOKABLE void load();
    Q_INVOKABLE void selectAvatar(int index);
    Q_INVOKABLE void openAvatarDetail(int index);
    Q_INVOKABLE void showCreateAvatarDialog();
    // The page's destruction.
    Q_INVOKABLE void dispose() { _active = false; }

    QCoro::Task<> _loadAvatars();
    QCoro::Task<> _selectAvatar(int index);

    // The creation of an avatar from the dialog's inputs (trimmed); true when one was made.
    QCoro::Task<bool> _createAvatarWithUrl(QString name, QString description, std::optional<QString> generatedUrl);
    QCoro::Task<bool> _createAvatar(QString name, QString description);
    QCoro::Task<bool> _createAvatarFromUrl(QString name, QString description, QString url);
    // Writes the shared document and the owner's copy in one transaction; refuses a taken id.
    static QCoro::Task<> _createAvatarDocuments(QString avatarId, QString uid, platform::cloud::CloudMap global,
                                                platform::cloud::CloudMap copy);

    // A version-4 UUID without its dashes.
    static QString newAvatarId();
    // 512 pixels on the long side (smaller pictures are enlarged), proportions kept.
    static QImage scaledForAvatar(const QImage &image);
    // "nameLower" and "slug" of an avatar id.
    static QString nameLowerOf(const QString &avatarId);
    static QString slugOf(const QString &avatarId);

signals:
    void changed();

private:
    QCoro::Task<bool> createFrom(QString name, QString description, std::optional<QString> url);
    void setCurrent(std::optional<QString> id);
    void rebuildTiles();

    platform::KeyedListModel<AvatarTile> _tiles;
    QList<std::shared_ptr<platform::cloud::CloudMap>> _records;
    std::optional<QString> _currentAvatarId;
    std::optional<QString> _chosenPicture;
    bool _loading = true;
    bool _active = true;
    int _readsRunning = 0;
};

} // namespace qh
