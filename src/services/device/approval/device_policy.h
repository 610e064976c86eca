#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

namespace platform {
class SerialChain;
template <typename T> class SharedTask;
} // namespace platform

// What other devices may do with one capability (a device tool name such as "computer_use").
enum class CapabilityMode {
    off,
    ask,
    allow,
    // The spellings earlier callers use.
    Off = off,
    Ask = ask,
    Allow = allow,
};
// How far a requesting device, or one kind of device, is trusted.
enum class DeviceTrust { blocked, ask, trusted };
// What kind of machine this is: an appliance offers only a short list of services by default.
enum class DeviceProfile { workstation, appliance };
// The approval mode; its second value is written "auto" (a keyword here).
enum class ApprovalMode { ask, automatic };

// "off", "blocked", "appliance", "auto": the words the file stores.
QString capabilityModeName(CapabilityMode m);
QString deviceTrustName(DeviceTrust t);
QString deviceProfileName(DeviceProfile p);
QString approvalModeName(ApprovalMode m);

// This computer's own rules for what the person's other devices may ask of it, with the local
// approval mode and the standing answers (always-allowed folders and installs). Kept in
// ~/.quarnhold/device-policy.json, never in the cloud; read once, written back merged with
// whatever the file holds, so hand edits and other copies of the app keep the keys this
// process did not change. A file that cannot be read is put aside (".bad") and the policy
// fails closed: remote use off, its limits kept, until the person saves again.
class DevicePolicy : public QObject {
    Q_OBJECT
public:
    using Mode = CapabilityMode;
    // The account-wide approval mode, none when it is not known.
    using AccountModeReader = std::function<QCoro::Task<std::optional<ApprovalMode>>()>;

    static DevicePolicy &instance();
    // file: the policy file; empty for the one in the home folder.
    explicit DevicePolicy(QString file = {}, QObject *parent = nullptr);
    ~DevicePolicy() override;

    // Reads the file once; concurrent callers share the one read, later calls return at once.
    // The standing answers in it (always-allowed folders and installs) are the signed-in
    // account's: when another account has signed in since, load first keeps the file's for
    // the account they belong to (in the app's per-account store) and puts this account's in
    // their place, so one person's standing yes is never spent by another.
    QCoro::Task<> load();
    bool isLoaded() const { return _loaded; }
    // Who is signed in, for the standing answers; the app's signed-in user unless a test
    // says otherwise (empty: nobody, and the answers stay as they are).
    void setSignedInForTesting(std::function<QString()> uid) { _signedIn = std::move(uid); }
    // The per-account store's keys: the account the file's standing answers belong to, and
    // one account's answers while another's are in the file.
    static inline const QString OwnerKey = QStringLiteral("zq_device_policy_account");
    static QString answersKeyOf(const QString &uid) { return QStringLiteral("zq_device_policy_answers_") + uid; }

    // Questions (callers load first).
    static QString requesterKey(const std::optional<Json> &requester);
    DeviceTrust trustFor(const std::optional<Json> &requester) const;
    static bool requesterTaints(const std::optional<Json> &requester, DeviceTrust trust);
    Mode effectiveMode(const QString &capability, const std::optional<Json> &requester = std::nullopt) const;
    // The names whose mode for no requester is not off, in their order.
    QStringList filterAdvertised(const QStringList &names) const;
    static bool _applianceAllowsService(const QString &name);
    // The account's mode when a reader is installed and knows it, else the file's.
    QCoro::Task<ApprovalMode> approvalModeNow();
    QCoro::Task<ApprovalMode> deviceFileApprovalMode();
    void setAccountModeReader(AccountModeReader reader) { _accountMode = std::move(reader); }

    DeviceProfile profile() const { return _profile; }
    bool remoteEnabled() const { return _remoteEnabled; }
    ApprovalMode approvalMode() const { return _approvalMode; }
    QStringList alwaysFolders() const { return _alwaysFolders; }
    bool alwaysInstalls() const { return _alwaysInstalls; }
    // The names of the variables the person lets the agent's commands see, as stored (a name
    // put in by hand may be one the sandbox still refuses: see variableRefusal).
    QStringList agentVariables() const { return _agentVariables; }
    // The person's own setting for a capability, none when it follows the default.
    std::optional<Mode> modeOverride(const QString &capability) const;
    // Copies of the per-capability settings and the device trust, in the file's order.
    std::vector<std::pair<QString, Mode>> overrides() const { return _capabilities; }
    std::vector<std::pair<QString, DeviceTrust>> devices() const { return _devices; }
    // Where an unreadable file was put aside, when it was.
    std::optional<QString> setAside() const { return _setAside; }

    // Changes: each loads, changes memory, writes, then emits changes(). The answer is false
    // when the file could not be written (memory keeps the change).
    QCoro::Task<bool> setMode(const QString &capability, std::optional<Mode> mode);
    QCoro::Task<bool> setDeviceTrust(const QString &key, DeviceTrust trust);
    QCoro::Task<bool> setApprovalMode(ApprovalMode mode);
    QCoro::Task<bool> setRemoteEnabled(bool enabled);
    QCoro::Task<bool> setAlwaysInstalls(bool always);
    // A blank path changes nothing and writes nothing (answers true).
    QCoro::Task<bool> allowFolderAlways(const QString &path);
    QCoro::Task<bool> removeAlwaysFolder(const QString &path);
    // A name variableRefusal refuses changes nothing and writes nothing (answers false).
    QCoro::Task<bool> addAgentVariable(const QString &name);
    QCoro::Task<bool> removeAgentVariable(const QString &name);

    // Why a variable may not be passed to the agent's commands, none when it may: a name that
    // is not a variable's, or one that opens the display, the bus or an agent, or says it
    // holds a secret (in any case).
    static std::optional<QString> variableRefusal(const QString &name);

    // The file's path; creates its folder.
    QString _file() const;
    static DeviceProfile _defaultProfile();
    static std::optional<DeviceTrust> _trustFrom(const Json &value);
    static std::optional<Mode> _modeFrom(const Json &value);
    // Trimmed, trailing "/" removed while longer than three characters; case kept.
    static QString _folderKey(const QString &path);

signals:
    void changes();

private:
    QCoro::Task<> _load();
    // The standing answers of the signed-in account in memory and the file.
    QCoro::Task<> _followAccount();
    QString _signedInNow() const;
    void _apply(const Json &file);
    void _fallBack(const QString &error, const Json &decoded);
    QCoro::Task<bool> _commit();
    QCoro::Task<bool> _save();
    Json _merged(const Json &onDisk) const;

    QString _path;
    DeviceProfile _profile = DeviceProfile::workstation;
    bool _remoteEnabled = true;
    ApprovalMode _approvalMode = ApprovalMode::ask;
    std::vector<std::pair<QString, Mode>> _capabilities;
    std::vector<std::pair<QString, DeviceTrust>> _devices;
    QStringList _alwaysFolders;
    QStringList _agentVariables;
    bool _alwaysInstalls = false;
    bool _loaded = false;
    std::unique_ptr<platform::SharedTask<void>> _loading;
    QSet<QString> _touchedKeys;
    QSet<QString> _touchedCapabilities;
    QSet<QString> _touchedDevices;
    std::optional<QString> _setAside;
    AccountModeReader _accountMode;
    std::function<QString()> _signedIn;
    // The account whose standing answers memory holds, once known.
    std::optional<QString> _account;
    std::unique_ptr<platform::SerialChain> _writes;
};

} // namespace qh
