#pragma once
#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/avatar/avatar_list_field.h"

namespace qh {

// The inspiration profiles panel of the avatar detail screen: the avatar's social profile links
// whose tone its text posts imitate, each with its platform's icon, colour and label; a link is
// added through a small sheet and removed with its cross. Every change is written at once as a
// transform of the stored list, and the panel then shows the list that write returned.
class InspirationProfilesWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(QStringList profiles READ hostProfiles WRITE setProfiles NOTIFY inputsChanged)
    Q_PROPERTY(bool disabled MEMBER _disabled NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
public:
    static constexpr const char *AddSheet = "qrc:/Quarnhold/features/avatar_setup/InspirationProfileAddSheet.qml";

    explicit InspirationProfilesWidgetState(QObject *parent = nullptr);

    QString avatarId() const { return _avatarId; }
    // A new avatar shows the host's list afresh.
    void setAvatarId(const QString &id);
    QStringList hostProfiles() const { return _hostProfiles; }
    // The host's list: a copy equal to the one it gave before keeps the shown list, which may
    // be newer than the host's.
    void setProfiles(const QStringList &profiles);
    const QStringList &shownProfiles() const { return _profiles; }
    // One map per shown link: link, label, icon, key (for the colour, which follows the theme).
    QVariantList tiles() const;
    bool saving() const { return _saving; }
    // Adding and removing do nothing while this holds.
    bool busy() const { return _saving || _disabled; }

    // The platform key of a link: "instagram", "tiktok", "x" (also for the former domain),
    // "youtube", "linkedin", "reddit", "threads", else "unknown".
    static QString _detectPlatform(const QString &link);
    static QString _platformIcon(const QString &key);
    Q_INVOKABLE static QColor _platformColor(const QString &key, bool light);
    static QString _platformLabel(const QString &key);

    // The add sheet's answer: its field trimmed, or none when it was closed otherwise.
    using AddDialog = std::function<QCoro::Task<std::optional<QString>>()>;
    void setAddDialogForTesting(AddDialog dialog) { _addDialog = std::move(dialog); }

    Q_INVOKABLE void addProfile();
    Q_INVOKABLE void removeProfile(const QString &link);

    QCoro::Task<> _addProfile();
    QCoro::Task<> _removeProfile(QString link);
    QCoro::Task<> _persist(AvatarListField::Transform transform);

signals:
    void inputsChanged();
    void stateChanged();
    // After each successful write: the avatar changed.
    void changed();

private:
    QString _avatarId;
    QStringList _hostProfiles, _profiles;
    bool _disabled = false;
    bool _saving = false;
    AddDialog _addDialog;
};

} // namespace qh
