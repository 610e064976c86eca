#pragma once
#include <memory>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/async/subscription.h"
#include "services/device/channel/zq_device.h"

namespace qh {

class CloudLinkWatch;
class DevicePresence;
class EditorPresence;
struct CloudComputer;

// Where the roster popup goes: left edge, maximum height and width.
struct RosterPlacement {
    double left = 0;
    double maxHeight = 0;
    double width = 0;
};
RosterPlacement devicesRosterPlacement(double overlayWidth, double overlayHeight, double barLeft, double barWidth, double popupTop);

// What one presence pill shows and what its roster popup lists. Holds no state of its own
// but the devices captured when its popup opened; at most one popup is open in the app.
class DevicePresenceBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString spokenName READ spokenName NOTIFY changed)
    // Why the server refused this computer's link, in its words, while it is offline; empty
    // when it said nothing (or the link is up).
    Q_PROPERTY(QString refusalText READ refusalText NOTIFY changed)
    // Changes made here that have not reached the server yet, in words; empty when none wait.
    Q_PROPERTY(QString unsentText READ unsentText NOTIFY changed)
    Q_PROPERTY(bool chevron READ chevron NOTIFY changed)
    Q_PROPERTY(bool clickable READ clickable NOTIFY changed)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY popupChanged)
    Q_PROPERTY(QVariantList deviceRows READ deviceRows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList editorRows READ editorRows NOTIFY rowsChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList cloudRows READ cloudRows NOTIFY rowsChanged)
public:
    explicit DevicePresenceBarModel(QObject *parent = nullptr);
    // Tests give their own services.
    DevicePresenceBarModel(DevicePresence &presence, EditorPresence &editors, QObject *parent = nullptr);
    ~DevicePresenceBarModel() override;

    bool compact() const { return _compact; }
    void setCompact(bool compact);
    QString state() const;
    QString label() const;
    QString detail() const;
    // What a screen reader says for the pill: what it is, then what it shows and the state in
    // words (the host name alone says neither).
    QString spokenName() const;
    bool chevron() const;
    bool clickable() const;
    QString unsentText() const { return unsentTextFor(_unsent); }
    QString refusalText() const;
    static QString unsentTextFor(int waiting);
    Q_INVOKABLE QColor dotColor(bool dark) const;

    bool popupOpen() const { return _open; }
    QVariantList deviceRows() const;
    QVariantList editorRows() const;
    QString footer() const;
    // The first six cloud computers (cloudOnly): name, sub-line (device · state) and whether it runs.
    QVariantList cloudRows() const;

    // A click on the pill: closes whichever popup is open, else answers true when this one
    // may open (the pill has devices); the view then measures and calls openPopup.
    Q_INVOKABLE bool pillClicked();
    Q_INVOKABLE void openPopup();
    Q_INVOKABLE void closePopup();
    // A device row's click, by its index in deviceRows.
    Q_INVOKABLE void choose(int row);
    // The Watch button of a cloud computer row: { enabled, fill, text }. Only a running
    // computer can be watched; it is filled with the colour theme's accent.
    Q_INVOKABLE static QVariantMap watchLook(bool running, const QColor &themeAccent, bool dark);
    Q_INVOKABLE QVariantMap placement(double overlayWidth, double overlayHeight, double barLeft, double barWidth, double popupTop) const;

    // The screen a roster device shares (a desktop's), shown on its own row; none when it
    // shares none.
    static std::optional<CloudComputer> screenOf(const ZqDevice &device, const QList<CloudComputer> &computers);
    // The screen a device's row offers to watch: none on this computer's own row, whose screen
    // is the one the person is looking at (watching it would mirror it into itself).
    static std::optional<CloudComputer> watchableScreenOf(const ZqDevice &device, const QList<CloudComputer> &computers);
    // The cloud computers that are not the shared screen of a roster device: a desktop in the
    // roster is listed once, as a device.
    static QList<CloudComputer> cloudOnly(const QList<ZqDevice> &devices, const QList<CloudComputer> &computers);

    static QString sublineOf(const ZqDevice &device);
    static QString iconOf(const ZqDevice &device);
    // The popup open in the whole app, or none.
    static DevicePresenceBarModel *openOne();

signals:
    void changed();
    void popupChanged();
    void rowsChanged();
    // Asks the view to take its popup down (another bar's click, a Watch click).
    void closeRequested();

private:
    QList<ZqDevice> popupDevices() const;

    DevicePresence &_presence;
    EditorPresence &_editors;
    bool _compact = false;
    bool _open = false;
    QList<ZqDevice> _captured;
    QString _capturedDetail;
    int _unsent = 0;
    platform::Subscription _unsentWatch;
    // The link that carries the person's writes, while a database is open: it says "offline"
    // within its own few seconds, long before the device channel's ping gives up.
    std::unique_ptr<CloudLinkWatch> _link;
};

} // namespace qh
