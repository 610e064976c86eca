#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/screen_share/remote_input.h"

namespace qh {

class DevicePolicy;
class DevicePresence;

// What the person's other devices may ask of this computer: remote use, standing answers,
// trust per kind of device and a mode per tool, all in this computer's device policy.
class DeviceCapabilitiesPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool remoteEnabled READ remoteEnabled NOTIFY changed)
    Q_PROPERTY(QString remoteSubtitle READ remoteSubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList alwaysRows READ alwaysRows NOTIFY changed)
    Q_PROPERTY(QVariantList variableRows READ variableRows NOTIFY changed)
    Q_PROPERTY(QString variableError READ variableError NOTIFY changed)
    Q_PROPERTY(QVariantList deviceRows READ deviceRows NOTIFY changed)
    Q_PROPERTY(QVariantList toolRows READ toolRows NOTIFY changed)
    Q_PROPERTY(bool advanced READ advanced WRITE setAdvanced NOTIFY changed)
    Q_PROPERTY(QString screenText READ screenText NOTIFY changed)
    Q_PROPERTY(QString devicesLine READ devicesLine NOTIFY changed)
    Q_PROPERTY(bool othersShown READ othersShown NOTIFY changed)
    Q_PROPERTY(bool screenOk READ screenOk NOTIFY changed)
public:
    // What the "Screen and control" row says for the reason injected input is dropped, and
    // whether it earns the check mark. A locked screen is passing, not a setting to fix.
    static QString screenTextFor(InputBlockerKind kind);
    static bool screenOkFor(InputBlockerKind kind) { return kind == InputBlockerKind::none || kind == InputBlockerKind::locked; }

    explicit DeviceCapabilitiesPanelState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    QString title() const;
    bool remoteEnabled() const;
    QString remoteSubtitle() const;
    // {title, subtitle, folder} per always-allowed folder, then the installs row (folder "").
    QVariantList alwaysRows() const;
    // {name, refused} per variable the agent's commands see: refused is the reason a name put
    // in the file by hand still does not cross, empty for the rest.
    QVariantList variableRows() const;
    // Why the last name the person tried to add was refused, empty when it was not.
    QString variableError() const { return _variableError; }
    // {kind, label, description, icon, trust} in table order.
    QVariantList deviceRows() const;
    // {tool, name, mode}.
    QVariantList toolRows() const;
    bool advanced() const { return _advanced; }
    void setAdvanced(bool on);
    // With none of the person's other devices signed in, nothing sees this screen yet, whatever
    // the display allows.
    QString screenText() const;
    // Which of the person's other devices are signed in now, or that none is and so nothing acts.
    static QString devicesLineFor(const QStringList &otherDevices);
    QString devicesLine() const { return devicesLineFor(otherDeviceNames()); }
    bool othersShown() const { return !otherDeviceNames().isEmpty(); }
    bool screenOk() const { return screenOkFor(_screen); }

    Q_INVOKABLE void load();
    Q_INVOKABLE void setRemote(bool on);
    Q_INVOKABLE void removeAlways(const QString &folder);
    Q_INVOKABLE void addVariable(const QString &name);
    Q_INVOKABLE void removeVariable(const QString &name);
    Q_INVOKABLE void setTrust(const QString &kind, const QString &trust);
    Q_INVOKABLE void setToolMode(const QString &tool, const QString &mode);
    // Reads the session and the display's input extension again.
    Q_INVOKABLE void recheckScreen();

    static QString plainName(const QString &tool);
    static QString folderName(const QString &path);
    static const QStringList &tools();

    // The policy to show; the process's when unset.
    DevicePolicy *policy = nullptr;
    // Whose roster tells the person's other signed-in devices; the process's when unset.
    DevicePresence *presence = nullptr;

signals:
    void changed();

private:
    DevicePolicy &devicePolicy() const;
    QStringList otherDeviceNames() const;
    QCoro::Task<> _load();
    QCoro::Task<> _write(std::function<QCoro::Task<bool>(DevicePolicy &)> change);

    bool _loading = true;
    bool _advanced = false;
    QString _variableError;
    InputBlockerKind _screen = InputBlockerKind::none;
};

} // namespace qh
