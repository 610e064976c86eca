/*
 * Keeps this computer's rules on what other devices may ask of it, with the approval mode and the
 * standing answers, in a JSON file. load reads the file once and then matches the standing answers
 * to the signed-in account. Setters wait for load, change memory, mark what they touched and end
 * in _commit. A save rereads the file and takes only touched entries from memory, so changes
 * another writer made elsewhere in it survive. effectiveMode joins the remote switch, the trust in
 * the requester and the capability's setting into one mode. A file that cannot be read leads to
 * stricter settings.
 */
#include "services/device/approval/device_policy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/async/serial_chain.h"
#include "platform/async/shared_task.h"
#include "core/signed_in_user.h"
#include "platform/os/sandbox_environment.h"
#include "platform/prefs/kv_box.h"

namespace qh {

namespace {

const char *const kPolicyNote = "Written by Quarnhold on this computer. It controls what your OTHER devices may ask "
                                "this machine to do. Nothing in the cloud can change it.";

const QSet<QString> &kindKeys() {
    // These keys name a kind of device, not one device; setDeviceTrust drops the per-device
    // entries when one of them is set.
    static const QSet<QString> kinds = {"phone", "watch", "web", "automation", "desktop", "app"};
    return kinds;
}

// A value that is not a string becomes its JSON text, so a bare false in the file reads as "false"
// and _modeFrom takes it for off.
QString jsonText(const Json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString requesterField(const std::optional<Json> &requester, const char *key) {
    // A missing requester, one that is not an object, and an absent or null field all give an
    // empty string. Lower case matches the way device keys are stored.
    if (!requester || !requester->is_object()) return {};
    const auto it = requester->find(key);
    if (it == requester->end() || it->is_null()) return {};
    return jsonText(*it).trimmed().toLower();
}

// The pointer leads into the vector, so it must not be kept across a policyPut or policyRemove.
template <typename T>
const T *policyFind(const std::vector<std::pair<QString, T>> &entries, const QString &key) {
    for (const auto &[k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

template <typename T>
void policyPut(std::vector<std::pair<QString, T>> &entries, const QString &key, T value) {
    // Replacing in place keeps each key single and the order of the entries unchanged.
    for (auto &entry : entries)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    entries.emplace_back(key, value);
}

template <typename T>
void policyRemove(std::vector<std::pair<QString, T>> &entries, const QString &key) {
    std::erase_if(entries, [&key](const auto &e) { return e.first == key; });
}

QString homeFolder() {
    // USERPROFILE is tried first and wins where both are set; the current folder is the last
    // resort.
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString v = qEnvironmentVariable(name);
        if (!v.isEmpty()) return v;
    }
    return QDir::currentPath();
}

} // namespace

// These words go into the file and _modeFrom reads them back, so a changed spelling here needs the
// same change there.
QString capabilityModeName(CapabilityMode m) {
    switch (m) {
    case CapabilityMode::off: return QStringLiteral("off");
    case CapabilityMode::ask: return QStringLiteral("ask");
    case CapabilityMode::allow: return QStringLiteral("allow");
    }
    return {};
}
QString deviceTrustName(DeviceTrust t) {
    switch (t) {
    case DeviceTrust::blocked: return QStringLiteral("blocked");
    case DeviceTrust::ask: return QStringLiteral("ask");
    case DeviceTrust::trusted: return QStringLiteral("trusted");
    }
    return {};
}
QString deviceProfileName(DeviceProfile p) {
    return p == DeviceProfile::appliance ? QStringLiteral("appliance") : QStringLiteral("workstation");
}
// The stored word is "auto", not "automatic", and _apply accepts exactly that word for the
// automatic mode.
QString approvalModeName(ApprovalMode m) {
    return m == ApprovalMode::automatic ? QStringLiteral("auto") : QStringLiteral("ask");
}

DevicePolicy &DevicePolicy::instance() {
    static DevicePolicy policy;
    return policy;
}

DevicePolicy::DevicePolicy(QString file, QObject *parent)
    : QObject(parent), _path(std::move(file)), _loading(std::make_unique<platform::SharedTask<void>>()),
      _writes(std::make_unique<platform::SerialChain>()) {}

// Defined here, where SharedTask and SerialChain are complete types, which unique_ptr needs to
// delete them.
DevicePolicy::~DevicePolicy() = default;

QString DevicePolicy::_file() const {
    // An empty _path stands for the file in the person's home folder, worked out anew on each
    // call.
    const QString path = _path.isEmpty() ? homeFolder() + QStringLiteral("/.quarnhold/device-policy.json") : _path;
    // QSaveFile does not create folders, so a first save would fail without this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// Any other value, or none, means workstation. This is just the starting point: a profile named in
// the file replaces it in _apply.
DeviceProfile DevicePolicy::_defaultProfile() {
    return qEnvironmentVariable("QUARNHOLD_DEVICE_PROFILE").trimmed().toLower() == QLatin1String("appliance")
               ? DeviceProfile::appliance
               : DeviceProfile::workstation;
}

// An unknown word gives none and _apply skips the entry, so the requester is then judged by the
// defaults in trustFor.
std::optional<DeviceTrust> DevicePolicy::_trustFrom(const Json &value) {
    const QString t = jsonText(value).trimmed().toLower();
    if (t == QLatin1String("blocked") || t == QLatin1String("block")) return DeviceTrust::blocked;
    if (t == QLatin1String("ask")) return DeviceTrust::ask;
    if (t == QLatin1String("trusted") || t == QLatin1String("trust")) return DeviceTrust::trusted;
    return std::nullopt;
}

std::optional<CapabilityMode> DevicePolicy::_modeFrom(const Json &value) {
    const QString t = jsonText(value).trimmed().toLower();
    if (t == QLatin1String("off") || t == QLatin1String("false")) return CapabilityMode::off;
    if (t == QLatin1String("ask")) return CapabilityMode::ask;
    if (t == QLatin1String("allow") || t == QLatin1String("true")) return CapabilityMode::allow;
    return std::nullopt;
}

QString DevicePolicy::_folderKey(const QString &path) {
    // Stopping at three characters keeps the slash of a drive root: "C:/Docs/" becomes "C:/Docs",
    // while "C:/" stays whole.
    QString key = path.trimmed();
    while (key.size() > 3 && key.endsWith(u'/')) key.chop(1);
    return key;
}

// ---- loading ---------------------------------------------------------------------------------

QCoro::Task<> DevicePolicy::load() {
    // After the first load this returns at once when nobody is signed in or the answers already
    // belong to the account. A change of account goes on to _load, which then skips the file and
    // only follows the account.
    if (_loaded) {
        const QString uid = _signedInNow();
        if (uid.isEmpty() || _account == uid) co_return;
    }
    auto loading = _loading->run([this] { return _load(); });
    co_await std::move(loading);
}

// A _signedIn function, when set, takes the place of the process's signed-in user.
QString DevicePolicy::_signedInNow() const { return _signedIn ? _signedIn() : SignedInUser::uid(); }

// Swaps the standing answers when the account changes. With owner "a" and "b" signing in, the
// answers in memory are stored under a's key, b's stored ones are taken up, and the owner becomes
// "b". Capabilities, devices and the approval mode belong to the computer and do not change.
QCoro::Task<> DevicePolicy::_followAccount() {
    const QString uid = _signedInNow();
    // Signing out swaps nothing; the answers stay until another account appears.
    if (uid.isEmpty() || _account == uid) co_return;
    platform::prefs::KvBox &box = platform::prefs::KvBox::instance();
    const QString owner = box.getString(OwnerKey).value_or(QString());
    // Answers given before anyone's were told apart are taken to be the first account's.
    if (owner.isEmpty() || owner == uid) {
        if (owner.isEmpty()) box.setString(OwnerKey, uid);
        _account = uid;
        co_return;
    }
    // Kept for their account before anything is written over them.
    Json kept = Json::object();
    Json folders = Json::array();
    for (const QString &f : _alwaysFolders) folders.push_back(f.toStdString());
    kept["alwaysFolders"] = folders;
    kept["alwaysInstalls"] = _alwaysInstalls;
    box.setString(answersKeyOf(owner), QString::fromStdString(kept.dump()));

    // Missing or damaged text parses to something that is not an object, and the account then
    // starts without standing answers.
    const Json mine = Json::parse(box.getString(answersKeyOf(uid)).value_or(QString()).toStdString(), nullptr, false);
    _alwaysFolders.clear();
    _alwaysInstalls = false;
    if (mine.is_object()) {
        if (const auto it = mine.find("alwaysFolders"); it != mine.end() && it->is_array())
            for (const Json &v : *it)
                if (v.is_string() && !jsonText(v).trimmed().isEmpty()) _alwaysFolders.append(jsonText(v));
        _alwaysInstalls = mine.value("alwaysInstalls", Json(false)) == Json(true);
    }
    // Without these marks _merged would keep the values on disk, and the former account's folders
    // and installs answer would stay in the file.
    _touchedKeys.insert(QStringLiteral("alwaysFolders"));
    _touchedKeys.insert(QStringLiteral("alwaysInstalls"));
    box.setString(OwnerKey, uid);
    _account = uid;
    // The object may be destroyed while the save is awaited, so the signal goes through a guarded
    // pointer.
    QPointer<DevicePolicy> self(this);
    auto saving = _writes->run([this] { return _save(); });
    co_await std::move(saving);
    if (self) emit self->changes();
}

QCoro::Task<> DevicePolicy::_load() {
    // A later call comes here for a change of account. Reading the file again would put its
    // standing answers over those in memory.
    if (_loaded) {
        co_await _followAccount();
        co_return;
    }
    _profile = _defaultProfile();
    const QString path = _file();
    QFile file(path);
    if (file.exists()) {
        Json decoded;
        QString error;
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        } else {
            // With exceptions off, bad JSON comes back as a discarded value, which is tested
            // below.
            decoded = Json::parse(file.readAll().toStdString(), nullptr, /*allow_exceptions=*/false);
            file.close();
            if (decoded.is_discarded()) error = QStringLiteral("not valid JSON");
            else if (decoded.is_object() && decoded.contains("profile") && !decoded["profile"].is_null() &&
                     !decoded["profile"].is_string())
                error = QStringLiteral("\"profile\" is not a string");
        }
        // The decoded object is handed on even when its profile is wrong, so that _fallBack can
        // still keep the limits in it.
        if (!error.isEmpty()) _fallBack(error, decoded.is_object() ? decoded : Json());
        else if (decoded.is_object()) _apply(decoded);
    }
    // Set before the account step, which can wait on a save. _followAccount sets _account before
    // that save, so a load arriving meanwhile for the same account returns at once.
    _loaded = true;
    co_await _followAccount();
}

void DevicePolicy::_apply(const Json &f) {
    if (const auto it = f.find("profile"); it != f.end() && it->is_string()) {
        const QString p = jsonText(*it).trimmed().toLower();
        if (p == QLatin1String("appliance")) _profile = DeviceProfile::appliance;
        else if (p == QLatin1String("workstation")) _profile = DeviceProfile::workstation;
    }
    // Only a literal false switches remote use off; a missing key leaves it on.
    _remoteEnabled = !(f.contains("remoteEnabled") && f["remoteEnabled"] == Json(false));
    // Any value other than "auto", and a missing key, means ask.
    _approvalMode = f.contains("approvalMode") && jsonText(f["approvalMode"]).trimmed().toLower() == QLatin1String("auto")
                        ? ApprovalMode::automatic
                        : ApprovalMode::ask;
    _alwaysFolders.clear();
    if (const auto it = f.find("alwaysFolders"); it != f.end() && it->is_array())
        for (const Json &v : *it)
            if (v.is_string() && !jsonText(v).trimmed().isEmpty()) _alwaysFolders.append(jsonText(v));
    // Names are trimmed and repeats dropped, so " FOO" and "FOO" become one entry.
    _agentVariables.clear();
    if (const auto it = f.find("agentVariables"); it != f.end() && it->is_array())
        for (const Json &v : *it)
            if (v.is_string() && !jsonText(v).trimmed().isEmpty() && !_agentVariables.contains(jsonText(v).trimmed()))
                _agentVariables.append(jsonText(v).trimmed());
    // The default is the reverse of remoteEnabled: only a literal true grants installs.
    _alwaysInstalls = f.contains("alwaysInstalls") && f["alwaysInstalls"] == Json(true);
    // Entries with an unknown word are left out, and the profile's default applies to them. Device
    // keys are put in lower case below because requesterKey gives lower-case keys.
    if (const auto it = f.find("capabilities"); it != f.end() && it->is_object())
        for (const auto &[name, value] : it->items())
            if (const auto mode = _modeFrom(value)) policyPut(_capabilities, QString::fromStdString(name), *mode);
    if (const auto it = f.find("devices"); it != f.end() && it->is_object())
        for (const auto &[key, value] : it->items())
            if (const auto trust = _trustFrom(value)) policyPut(_devices, QString::fromStdString(key).toLower(), *trust);
}

// An unreadable file must not open this computer up: the person's blocks and "off" settings
// would give way to the allow-all defaults, and the next save would write that over them.
void DevicePolicy::_fallBack(const QString &error, const Json &decoded) {
    // Memory is emptied first, so that nothing but the limits picked out at the end remains.
    _capabilities.clear();
    _devices.clear();
    _approvalMode = ApprovalMode::ask;
    _alwaysFolders.clear();
    _agentVariables.clear();
    _alwaysInstalls = false;
    qDebug().noquote() << "[device-policy] unreadable, using" << (QStringLiteral("DeviceProfile.") + deviceProfileName(_profile))
                       << "defaults:" << error;

    const QString path = _file();
    const QString aside = path + QStringLiteral(".bad");
    // QFile::rename does not replace an existing file, so an older ".bad" has to go first.
    QFile::remove(aside);
    if (QFile::rename(path, aside)) _setAside = aside;
    else qDebug().noquote() << "[device-policy] could not put the unreadable file aside";

    // Remote use stays off until the person turns it on again, which saves a fresh file.
    _remoteEnabled = false;
    // Marked as touched so that the next save writes off, even if the old file could not be moved
    // and still says true.
    _touchedKeys.insert(QStringLiteral("remoteEnabled"));
    // Limits that can still be read are kept.
    if (const auto it = decoded.find("capabilities"); decoded.is_object() && it != decoded.end() && it->is_object())
        for (const auto &[name, value] : it->items())
            if (const auto mode = _modeFrom(value); mode && *mode != CapabilityMode::allow) {
                // Only off and ask are carried over, since an allow taken from a damaged file
                // would widen access. The mark below matters because the file has been moved
                // aside: _merged takes from memory only what is touched, so an unmarked limit
                // would be lost at the next save.
                policyPut(_capabilities, QString::fromStdString(name), *mode);
                _touchedCapabilities.insert(QString::fromStdString(name));
            }
    if (const auto it = decoded.find("devices"); decoded.is_object() && it != decoded.end() && it->is_object())
        for (const auto &[key, value] : it->items())
            if (const auto trust = _trustFrom(value); trust && *trust != DeviceTrust::trusted) {
                // The same holds for devices: from "phone" blocked and "web" trusted, only the
                // block on "phone" is kept.
                const QString k = QString::fromStdString(key).toLower();
                policyPut(_devices, k, *trust);
                _touchedDevices.insert(k);
            }
}

// ---- questions -------------------------------------------------------------------------------

QString DevicePolicy::requesterKey(const std::optional<Json> &requester) {
    // The label names one device and comes first, then the kind; a requester with neither counts
    // as "app".
    const QString label = requesterField(requester, "label");
    if (!label.isEmpty()) return label;
    const QString kind = requesterField(requester, "kind");
    return kind.isEmpty() ? QStringLiteral("app") : kind;
}

DeviceTrust DevicePolicy::trustFor(const std::optional<Json> &requester) const {
    const QString key = requesterKey(requester);
    // A setting for the whole kind is looked up before the one for the single device, so blocking
    // "phone" also stops a phone whose own entry says trusted.
    const QString kind = requesterField(requester, "kind");
    if (!kind.isEmpty())
        if (const DeviceTrust *t = policyFind(_devices, kind)) return *t;
    if (const DeviceTrust *t = policyFind(_devices, key)) return *t;
    const bool unvouched = requester && requester->is_object() && requester->value("trusted", Json()) == Json(false);
    // A requester marked as not trusted is judged by its kind, not by its label. With the label
    // "my laptop", the kind "watch" and no entry for either, the result is ask.
    const QString judged = unvouched && !kind.isEmpty() ? kind : key;
    return judged == QLatin1String("watch") || judged == QLatin1String("automation") ? DeviceTrust::ask
                                                                                      : DeviceTrust::trusted;
}

bool DevicePolicy::requesterTaints(const std::optional<Json> &requester, DeviceTrust trust) {
    if (!requester || !requester->is_object()) return false;
    const Json outside = requester->value("outside_words", Json());
    // Outside words that are declared taint the request whatever the trust.
    if (outside == Json(true)) return true;
    // Only a literal false counts as not trusted; a missing field does not taint.
    if (requester->value("trusted", Json()) != Json(false)) return false;
    // A requester marked as not trusted escapes the taint only if it states that it carries no
    // outside words and its trust here is trusted. If outside_words is missing, the request is
    // tainted.
    return !(outside == Json(false) && trust == DeviceTrust::trusted);
}

bool DevicePolicy::_applianceAllowsService(const QString &name) {
    static const QSet<QString> services = {"library_search",  "library_thumb", "render_composition",
                                           "export_project",  "notify_user",   "list_blocks"};
    // The suffix rule lets any render service through without an entry in the list.
    return services.contains(name) || name.endsWith(QLatin1String("_render"));
}

// The strictest part wins: the remote switch and a block end the matter before the capability is
// looked at.
CapabilityMode DevicePolicy::effectiveMode(const QString &capability, const std::optional<Json> &requester) const {
    if (!_remoteEnabled) return Mode::off;
    const DeviceTrust trust = trustFor(requester);
    if (trust == DeviceTrust::blocked) return Mode::off;
    Mode mode;
    // The person's own setting beats every default. Without one, computer_use is off under both
    // profiles, an appliance allows just its service list, and a workstation allows the rest.
    if (const Mode *own = policyFind(_capabilities, capability)) mode = *own;
    else if (capability == QLatin1String("computer_use")) mode = Mode::off;
    else if (_profile == DeviceProfile::appliance) mode = _applianceAllowsService(capability) ? Mode::allow : Mode::off;
    else mode = Mode::allow;
    if (mode == Mode::off) return Mode::off;
    // Ask trust lowers allow to ask but never lifts off: a watch without an entry gets ask for a
    // capability that is allowed.
    if (mode == Mode::ask || trust == DeviceTrust::ask) return Mode::ask;
    return Mode::allow;
}

QStringList DevicePolicy::filterAdvertised(const QStringList &names) const {
    QStringList kept;
    // A capability in ask mode stays advertised; only off removes it.
    for (const QString &name : names)
        if (effectiveMode(name) != Mode::off) kept.append(name);
    return kept;
}

std::optional<CapabilityMode> DevicePolicy::modeOverride(const QString &capability) const {
    // Reports the stored setting alone, without profile, trust or the remote switch; none means
    // that the default applies.
    if (const Mode *own = policyFind(_capabilities, capability)) return *own;
    return std::nullopt;
}

QCoro::Task<ApprovalMode> DevicePolicy::approvalModeNow() {
    co_await load();
    // The account's mode wins when there is a source for it and it gives an answer; otherwise the
    // mode from this computer's file holds.
    if (_accountMode) {
        auto reading = _accountMode();
        const std::optional<ApprovalMode> account = co_await std::move(reading);
        if (account) co_return *account;
    }
    ApprovalMode mode = _approvalMode;  // a copy: QCoro moves what it is given
    co_return mode;
}

// Leaves the account's mode out, so the result can differ from approvalModeNow.
QCoro::Task<ApprovalMode> DevicePolicy::deviceFileApprovalMode() {
    co_await load();
    ApprovalMode mode = _approvalMode;
    co_return mode;
}

// ---- changes ---------------------------------------------------------------------------------

QCoro::Task<bool> DevicePolicy::setMode(const QString &capability, std::optional<Mode> mode) {
    co_await load();
    // Passing none removes the setting and brings the default back.
    if (mode) policyPut(_capabilities, capability, *mode);
    else policyRemove(_capabilities, capability);
    // A removal has to be marked too: _merged erases a touched name that memory no longer holds,
    // while an unmarked one would come back from the file.
    _touchedCapabilities.insert(capability);
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::setDeviceTrust(const QString &key, DeviceTrust trust) {
    co_await load();
    const QString k = key.trimmed().toLower();
    // A kind-wide setting replaces every per-device one.
    if (kindKeys().contains(k)) {
        // The loop runs over a copy because policyRemove erases from the real vector, which would
        // make the iterators and the key in use invalid.
        for (const auto &[existing, _] : std::vector(_devices))
            if (!kindKeys().contains(existing)) {
                policyRemove(_devices, existing);
                // Marked so that the removed entries also leave the file.
                _touchedDevices.insert(existing);
            }
    }
    policyPut(_devices, k, trust);
    _touchedDevices.insert(k);
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::setApprovalMode(ApprovalMode mode) {
    co_await load();
    _approvalMode = mode;
    _touchedKeys.insert(QStringLiteral("approvalMode"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::setRemoteEnabled(bool enabled) {
    co_await load();
    // Switching on here is what ends the off state that _fallBack leaves behind.
    _remoteEnabled = enabled;
    _touchedKeys.insert(QStringLiteral("remoteEnabled"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::setAlwaysInstalls(bool always) {
    co_await load();
    _alwaysInstalls = always;
    _touchedKeys.insert(QStringLiteral("alwaysInstalls"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::allowFolderAlways(const QString &path) {
    co_await load();
    const QString key = _folderKey(path);
    // A blank path stores nothing and counts as success, without a save.
    if (key.isEmpty()) co_return true;
    bool present = false;
    // Folders are compared without regard to case, so "C:/docs" is not added beside "C:/Docs"; the
    // first spelling stays.
    for (const QString &f : _alwaysFolders) present = present || f.compare(key, Qt::CaseInsensitive) == 0;
    if (!present) _alwaysFolders.append(key);
    _touchedKeys.insert(QStringLiteral("alwaysFolders"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::removeAlwaysFolder(const QString &path) {
    co_await load();
    const QString key = _folderKey(path);
    // Uses the same key and comparison as allowFolderAlways, so any spelling that was accepted
    // there can be removed here.
    _alwaysFolders.removeIf([&key](const QString &f) { return f.compare(key, Qt::CaseInsensitive) == 0; });
    _touchedKeys.insert(QStringLiteral("alwaysFolders"));
    co_return co_await _commit();
}

std::optional<QString> DevicePolicy::variableRefusal(const QString &name) {
    using platform::os::SandboxEnvironment;
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The form is tested first, so the environment checks below see only well-formed names.
    if (!valid.match(name).hasMatch())
        return QStringLiteral("A variable's name has only letters, digits and _, and does not start with a digit.");
    if (SandboxEnvironment::neverPassed(name.toUpper()) || SandboxEnvironment::soundsSecret(name))
        return QStringLiteral("Quarnhold never passes display, bus, agent-socket or secret variables to the agent's "
                              "commands.");
    return std::nullopt;
}

QCoro::Task<bool> DevicePolicy::addAgentVariable(const QString &name) {
    co_await load();
    const QString key = name.trimmed();
    // A refused name changes nothing and gives false, the same result as a failed save;
    // variableRefusal has the text that explains it.
    if (variableRefusal(key)) co_return false;
    // Variable names keep their case, unlike folders: "Foo" and "FOO" are two entries.
    if (!_agentVariables.contains(key)) _agentVariables.append(key);
    _touchedKeys.insert(QStringLiteral("agentVariables"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::removeAgentVariable(const QString &name) {
    co_await load();
    _agentVariables.removeAll(name.trimmed());
    _touchedKeys.insert(QStringLiteral("agentVariables"));
    co_return co_await _commit();
}

QCoro::Task<bool> DevicePolicy::_commit() {
    QPointer<DevicePolicy> self(this);
    // Writes go one at a time, each merging with what the file holds when its turn comes.
    auto saving = _writes->run([this] { return _save(); });
    const bool saved = co_await std::move(saving);
    // The signal is sent even when the save failed, because memory has changed already. The result
    // sits in a local, so it can be returned after the object is gone.
    if (self) emit self->changes();
    co_return saved;
}

// ---- writing ---------------------------------------------------------------------------------

Json DevicePolicy::_merged(const Json &disk) const {
    // Decides for each key whether the disk's value stands: it must be untouched here, present and
    // not null. If this process changed only approvalMode, an agentVariables list written
    // meanwhile by another process is kept.
    const auto keep = [&](const char *key) {
        return !_touchedKeys.contains(QString::fromLatin1(key)) && disk.contains(key) && !disk[key].is_null();
    };
    // Starts empty, so a top-level key that is not written below does not survive a save. A new
    // setting has to be added here as well as in _apply.
    Json out = Json::object();
    // No setter here touches the profile, so a value in the file stays; memory supplies it for a
    // new file.
    out["profile"] = keep("profile") ? jsonText(disk["profile"]).toStdString() : deviceProfileName(_profile).toStdString();
    out["remoteEnabled"] = keep("remoteEnabled") ? disk["remoteEnabled"] == Json(true) : _remoteEnabled;
    out["approvalMode"] =
        keep("approvalMode") ? jsonText(disk["approvalMode"]).toStdString() : approvalModeName(_approvalMode).toStdString();
    Json folders = Json::array();
    if (keep("alwaysFolders")) {
        if (disk["alwaysFolders"].is_array())
            for (const Json &v : disk["alwaysFolders"])
                if (v.is_string()) folders.push_back(v);
    } else {
        for (const QString &f : _alwaysFolders) folders.push_back(f.toStdString());
    }
    out["alwaysFolders"] = folders;
    Json variables = Json::array();
    if (keep("agentVariables")) {
        if (disk["agentVariables"].is_array())
            for (const Json &v : disk["agentVariables"])
                if (v.is_string()) variables.push_back(v);
    } else {
        for (const QString &name : _agentVariables) variables.push_back(name.toStdString());
    }
    out["agentVariables"] = variables;
    out["alwaysInstalls"] = keep("alwaysInstalls") ? disk["alwaysInstalls"] == Json(true) : _alwaysInstalls;

    // Merges a map name by name. With "a" off and "b" ask on disk, and "b" touched and removed in
    // memory, the result holds only "a".
    const auto mergeMap = [&disk](const char *key, const QSet<QString> &touched, const auto &memory, auto nameOf) {
        Json merged = Json::object();
        if (const auto it = disk.find(key); it != disk.end() && it->is_object())
            for (const auto &[k, v] : it->items())
                if (v.is_string()) merged[k] = v;
        for (const QString &name : touched) {
            // A touched name missing from memory means that it was removed, so it is erased from
            // the disk's copy too.
            if (const auto *value = policyFind(memory, name)) merged[name.toStdString()] = nameOf(*value).toStdString();
            else merged.erase(name.toStdString());
        }
        return merged;
    };
    out["capabilities"] = mergeMap("capabilities", _touchedCapabilities, _capabilities, capabilityModeName);
    out["devices"] = mergeMap("devices", _touchedDevices, _devices, deviceTrustName);
    out["_note"] = kPolicyNote;
    return out;
}

QCoro::Task<bool> DevicePolicy::_save() {
    const QString path = _file();
    Json disk = Json::object();
    if (QFile current(path); current.open(QIODevice::ReadOnly)) {
        // Content that does not parse to an object counts as an empty file, and the values then
        // come from memory.
        Json decoded = Json::parse(current.readAll().toStdString(), nullptr, /*allow_exceptions=*/false);
        if (decoded.is_object()) disk = std::move(decoded);
    }
    const QByteArray text = QByteArray::fromStdString(_merged(disk).dump(2) + "\n");
    // QSaveFile writes to a temporary file and replaces the real one at commit, so a failed write
    // leaves the former policy whole.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) error = file.errorString();
    else if (file.write(text) != text.size()) error = file.errorString();
    else if (!file.commit()) error = file.errorString();
    if (!error.isEmpty()) {
        qDebug().noquote() << "[device-policy] could not save:" << error;
        // The change stays in memory and its touched mark is not cleared, so the next save writes
        // it again.
        co_return false;
    }
    co_return true;
}

} // namespace qh
