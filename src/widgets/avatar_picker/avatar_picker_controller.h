#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/models/keyed_list_model.h"
#include "services/avatar/avatar_option.h"

namespace qh {

// One avatar in the picker's list, keyed by its id. Roles: option (the avatar as a map),
// selected (the current one), busy (being switched to).
struct ShownAvatar {
    AvatarOption option;
    bool selected = false;
    bool busy = false;

    QString key() const { return option.id; }
    static QList<QByteArray> roleNames() { return {"option", "selected", "busy"}; }
    QVariant value(int role) const;
    bool operator==(const ShownAvatar &) const = default;
};

// The avatar picker sheet: the owned avatars filtered by the search text, the current one
// marked, at most one switch at a time, and the "Manage profiles" way out.
class AvatarPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by showAvatarPicker")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(int fullCount READ fullCount NOTIFY changed)
    Q_PROPERTY(bool searchOffered READ searchOffered NOTIFY changed)
    Q_PROPERTY(qh::platform::KeyedListModelBase *shownAvatars READ shownAvatarsModel CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString switchingId READ switchingId NOTIFY changed)
public:
    explicit AvatarPickerController(QObject *parent = nullptr);
    ~AvatarPickerController() override;

    // Opens the picker as a bottom sheet: true after a switch, false after "Manage profiles",
    // nullopt when it was dismissed otherwise.
    static QCoro::Task<std::optional<bool>> showAvatarPicker();
    static QString manageRoute() { return QStringLiteral("/avatars"); }
    static QString switchFailedText() { return QStringLiteral("Could not switch avatar"); }

    // The avatars whose lower-cased name contains the trimmed, lower-cased query.
    static QList<AvatarOption> filter(const QList<AvatarOption> &all, const QString &searchText);
    // The line shown for an empty list; "" when the list is not empty.
    static QString emptyTextFor(bool fullListEmpty, bool shownEmpty, const QString &searchText);
    // Offered from 7 avatars on.
    static bool offersSearch(int fullCount) { return fullCount > 6; }

    QString searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    int fullCount() const;
    bool searchOffered() const { return offersSearch(fullCount()); }
    // The avatars as shown: kept in step row by row, so a switch or a new search touches only
    // the rows it changes.
    const platform::KeyedListModel<ShownAvatar> &shownAvatars() const { return _shown; }
    platform::KeyedListModelBase *shownAvatarsModel() { return &_shown; }
    QString emptyText() const;
    QString switchingId() const { return _switchingId.value_or(QString()); }

    // The modal this controller closes.
    void setModalId(int id) { _modalId = id; }

    // A row's tap.
    Q_INVOKABLE void pick(const QString &avatarId);
    QCoro::Task<> pickAsync(QString avatarId);
    // "Manage profiles": closes with false, then opens the avatars screen.
    Q_INVOKABLE void manageProfiles();

signals:
    void changed();

private:
    QList<AvatarOption> fullList() const;
    std::optional<QString> currentId() const;
    bool isShown() const;
    void close(const QVariant &result);
    void refreshShown();

    platform::KeyedListModel<ShownAvatar> _shown;
    QString _searchText;
    std::optional<QString> _switchingId;
    int _modalId = 0;
};

} // namespace qh
