#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/async/subscription.h"
#include "services/avatar/avatar_option.h"

namespace qh {

// The avatar switcher tile's state: nothing below two owned avatars, an invisible holding row
// while the current avatar is still loading, else the current avatar's row. Opens the picker
// and reports a successful switch.
class AvatarSwitcherTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(QVariantMap option READ optionMap NOTIFY changed)
    Q_PROPERTY(int othersCount READ othersCount NOTIFY changed)
public:
    enum class Mode { Hidden, Holding, Row };
    Q_ENUM(Mode)

    struct View {
        Mode mode = Mode::Hidden;
        AvatarOption option;
        int othersCount = 0;
        bool operator==(const View &) const = default;
    };

    explicit AvatarSwitcherTileModel(QObject *parent = nullptr);
    ~AvatarSwitcherTileModel() override;

    // listLength: the latest avatars list's length, nullopt before the first list.
    // selectedDelivered: the current-avatar stream has delivered (the cached value does not count).
    static View decide(std::optional<int> listLength, std::optional<int> knownCount,
                       const std::optional<QVariantMap> &selected, bool selectedDelivered);
    // A map value turned into text: "" when missing or null.
    static QString textOf(const QVariantMap &map, const QString &key);

    Mode mode() const { return _view.mode; }
    QVariantMap optionMap() const { return _view.option.toMap(); }
    int othersCount() const { return _view.othersCount; }

    // A value of the current-avatar stream.
    void applySelected(const std::optional<QVariantMap> &selected);

    // The current row's tap: opens the picker; switched() after a successful switch.
    Q_INVOKABLE void openPicker();

signals:
    void changed();
    void switched();

private:
    void update();

    std::optional<int> _knownCount;
    std::optional<QVariantMap> _selected;
    bool _selectedDelivered = false;
    platform::Subscription _selectedHandle;
    View _view;
};

} // namespace qh
