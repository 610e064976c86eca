/*
 * Declares a QML type behind three switches, whose on and enabled values are computed from one
 * MachineSharingFacts value, a loading flag and a busy flag per switch. The services it depends on
 * form a struct of functions, which one constructor accepts from the caller. Questions and
 * messages leave as signals, and the view calls back through answer and messageClosed. One changed
 * signal serves the whole set of properties, so new facts or flags reach QML only once it is
 * emitted.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "platform/async/result_slot.h"
#include "platform/json.h"
#include "services/device/computer/cua_driver.h"

namespace qh {

// A forward declaration is enough because policy only names a reference to the class; code that
// uses the returned object needs the full definition.
class DevicePolicy;

// What the sharing card reads and changes outside itself; the defaults are this computer's
// local service, device policy, computer-use driver and MCP registry.
struct MachineSharingBackend {
    // A coroutine stored here should take its own parameters by value: the arguments held by
    // std::function are gone once the call has returned the task.
    std::function<QCoro::Task<Json>(QString method, Json params, std::chrono::milliseconds timeout)> invoke;
    std::function<DevicePolicy &()> policy;
    std::function<bool()> isEnrolled;
    std::function<QCoro::Task<CuaProbe>()> probe;
    std::function<QCoro::Task<Json>()> enrol;
    std::function<QCoro::Task<>()> unenrol;
    std::function<QCoro::Task<>()> reloadMcp;
    static MachineSharingBackend live();
};

// The loaded state of the card's three rows.
struct MachineSharingFacts {
    // Empty means not known, which differs from false: modelsOn shows both as off, but
    // modelsEnabled lets the person change the switch only when a value is present.
    std::optional<bool> computeOn;
    bool libraryShared = false;
    bool computerOn = false;
    std::optional<QString> level;
    std::optional<QString> computerNote;
    // True locks the models switch; the enabled tests of the other two rows do not look at it.
    bool managed = false;
    std::optional<QString> nodeName;
    // A note that is present disables the models switch even if its text is empty, so it must stay
    // unset when there is nothing to report.
    std::optional<QString> modelsNote;
    int workflowCount = 0;
    int readyWorkflowCount = 0;
    bool comfyRunning = false;
};

// "Share this computer" on the account page: whether this computer runs generations for the
// account, lets the person's other devices browse its library, and lets the companion drive
// its apps. It keeps nothing of its own: each load asks the local service, the device policy
// and the computer-use driver afresh.
class MachineSharingCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool modelsOn READ modelsOn NOTIFY changed)
    Q_PROPERTY(bool modelsBusy READ modelsBusy NOTIFY changed)
    Q_PROPERTY(bool modelsEnabled READ modelsEnabled NOTIFY changed)
    Q_PROPERTY(QString modelsDetail READ modelsDetail NOTIFY changed)
    Q_PROPERTY(bool libraryOn READ libraryOn NOTIFY changed)
    Q_PROPERTY(bool libraryBusy READ libraryBusy NOTIFY changed)
    Q_PROPERTY(bool libraryEnabled READ libraryEnabled NOTIFY changed)
    Q_PROPERTY(QString libraryDetail READ libraryDetail NOTIFY changed)
    Q_PROPERTY(bool computerOn READ computerOn NOTIFY changed)
    Q_PROPERTY(bool computerBusy READ computerBusy NOTIFY changed)
    Q_PROPERTY(bool computerEnabled READ computerEnabled NOTIFY changed)
    Q_PROPERTY(QString computerDetail READ computerDetail NOTIFY changed)
public:
    static inline const QString ServiceDown = QStringLiteral("The Quarnhold service is not running on this computer.");
    static inline const QStringList LibraryCapabilities{QStringLiteral("library_search"), QStringLiteral("library_thumb")};

    explicit MachineSharingCardState(QObject *parent = nullptr);
    MachineSharingCardState(MachineSharingBackend backend, QObject *parent = nullptr);
    ~MachineSharingCardState() override;

    bool loading() const { return _loading; }
    QString title() const;
    bool modelsOn() const { return _facts.computeOn.value_or(false); }
    bool modelsBusy() const { return _modelsBusy; }
    bool modelsEnabled() const {
        // With loading done, no note, not managed and computeOn = false, the switch is off but
        // usable. With computeOn empty it looks equally off, yet stays disabled.
        return !_loading && !_modelsBusy && !_facts.modelsNote && !_facts.managed && _facts.computeOn.has_value();
    }
    QString modelsDetail() const { return modelsDetailOf(_facts); }
    bool libraryOn() const { return _facts.libraryShared; }
    bool libraryBusy() const { return _libraryBusy; }
    bool libraryEnabled() const { return !_loading && !_libraryBusy; }
    QString libraryDetail() const;
    bool computerOn() const { return _facts.computerOn; }
    bool computerBusy() const { return _computerBusy; }
    bool computerEnabled() const { return !_loading && !_computerBusy; }
    QString computerDetail() const { return computerDetailOf(_facts); }
    const MachineSharingFacts &facts() const { return _facts; }

    // Both detail texts are static and take the facts as an argument, so they can be worked out
    // for a given set of facts without a card object.
    static QString modelsDetailOf(const MachineSharingFacts &facts);
    static QString computerDetailOf(const MachineSharingFacts &facts);

    QCoro::Task<> load();
    QCoro::Task<> setModels(bool wanted);
    QCoro::Task<> setLibrary(bool wanted);
    QCoro::Task<> setComputer(bool wanted);

    // ---- the view's side
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleModels(bool wanted);
    Q_INVOKABLE void toggleLibrary(bool wanted);
    Q_INVOKABLE void toggleComputer(bool wanted);
    // The confirmation's answer: 1 allowed, 0 cancelled, -1 dismissed.
    Q_INVOKABLE void answer(int choice);
    Q_INVOKABLE void messageClosed();

signals:
    // Emit this after changing _facts or a flag; the getters read the fields directly, and QML
    // rereads them only on this signal.
    void changed();
    void confirmRequested(const QString &title, const QString &body);
    void messageRequested(const QString &title, const QString &body);

private:
    QCoro::Task<bool> _confirm();
    QCoro::Task<> _showMessage(QString message);
    void _report(const QString &text);
    void _settle(int choice);

    MachineSharingBackend _backend;
    MachineSharingFacts _facts;
    // Starts true, so the three switches are disabled until the flag is cleared.
    bool _loading = true;
    // One flag per row: a change in progress disables its own switch and leaves the others usable.
    bool _modelsBusy = false;
    bool _libraryBusy = false;
    bool _computerBusy = false;
    bool _started = false;
    std::shared_ptr<platform::ResultSlot<int>> _pending;
    // Shared, so a copy of the pointer taken before a suspension can still be read after this
    // object is gone, when the members themselves cannot.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
