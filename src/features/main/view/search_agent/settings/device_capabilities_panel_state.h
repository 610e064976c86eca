#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/screen_share/remote_input.h"

namespace qh {

class DevicePolicy;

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
    QString screenText() const { return screenTextFor(_screen); }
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

signals:
    void changed();

private:
    DevicePolicy &devicePolicy() const;
    QCoro::Task<> _load();
    QCoro::Task<> _write(std::function<QCoro::Task<bool>(DevicePolicy &)> change);

    bool _loading = true;
    bool _advanced = false;
    QString _variableError;
    InputBlockerKind _screen = InputBlockerKind::none;
};

} // namespace qh
