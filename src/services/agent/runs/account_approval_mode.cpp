/*
 * Keeps the signed-in person's approval mode in step between the account's policy, memory, a
 * stored preference and the device policy file. Reads go through mode(), which falls back from
 * fresh memory to a shared refresh, then to older memory and the preference; save() writes the
 * account first and the device file after it. All of them share the current uid and the remembered
 * mode. Because the person or this object can go away during any co_await, the coroutines check
 * both again before they use a result.
 */
#include "services/agent/runs/account_approval_mode.h"

#include <QPointer>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/tools/web_client.h"

namespace qh {

namespace {

std::optional<QString> approvalTextField(const Json &policy, const QString &field) {
    if (!policy.is_object()) return std::nullopt;
    const auto it = policy.find(field.toStdString());
    if (it == policy.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Only the exact word "auto" gives automatic; "careful" and any unknown word give ask, the
// stricter mode.
AccountApprovalMode::Mode approvalModeOfWord(const QString &word) {
    return word == QLatin1String("auto") ? AccountApprovalMode::Mode::automatic : AccountApprovalMode::Mode::ask;
}

} // namespace

AccountApprovalMode::AccountApprovalMode(QObject *parent) : QObject(parent) {
    _policy = [](std::optional<Json> save) -> QCoro::Task<std::optional<Json>> {
        // The person's own client: no agent actor header.
        auto client = std::make_shared<WebClient>(false);
        co_return co_await client->approvalPolicy(std::move(save));
    };
    _deviceFile = deviceFileOf(DevicePolicy::instance());
    // Two empty functions select the KvBox defaults, so both storage hooks are callable from here
    // on.
    setStorage({}, {});
    _uid = SignedInUser::uid();
    // The remembered mode is one person's: another sign-in never runs in it.
    if (auto *auth = AppCloud::auth()) {
        // The callback may run after this object is destroyed; the guarded pointer turns that into
        // a no-op.
        QPointer<AccountApprovalMode> self(this);
        _authSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
            if (self) self->forgetPerson(user ? user->uid : QString());
        });
    }
}

AccountApprovalMode::~AccountApprovalMode() = default;

AccountApprovalMode &AccountApprovalMode::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<AccountApprovalMode>()) return *found;
    return *registry.put(std::make_shared<AccountApprovalMode>(), {.permanent = true});
}

// The returned functions hold the policy weakly: once it is gone, reading gives ask and writing
// gives false.
AccountApprovalMode::DeviceFile AccountApprovalMode::deviceFileOf(DevicePolicy &policy) {
    QPointer<DevicePolicy> file(&policy);
    return DeviceFile{
        [file]() -> QCoro::Task<Mode> {
            if (!file) co_return Mode::ask;
            auto reading = file->deviceFileApprovalMode();
            co_return co_await std::move(reading);
        },
        [file](Mode mode) -> QCoro::Task<bool> {
            if (!file) co_return false;
            auto writing = file->setApprovalMode(mode);
            co_return co_await std::move(writing);
        },
    };
}

void AccountApprovalMode::install(DevicePolicy &policy) {
    QPointer<AccountApprovalMode> self(this);
    policy.setAccountModeReader([self]() -> QCoro::Task<std::optional<Mode>> {
        // None tells the policy that no account mode is known.
        if (!self) co_return std::nullopt;
        auto reading = self->mode();
        co_return co_await std::move(reading);
    });
}

void AccountApprovalMode::setStorage(std::function<std::optional<QString>(const QString &)> read,
                                     std::function<void(const QString &, const QString &)> write) {
    _storageRead = read ? std::move(read) : [](const QString &key) { return platform::prefs::KvBox::instance().getString(key); };
    _storageWrite = write ? std::move(write)
                          : [](const QString &key, const QString &value) { platform::prefs::KvBox::instance().setString(key, value); };
}

// A store that throws reads as an absent value, so a preference failure can't break a mode lookup.
std::optional<QString> AccountApprovalMode::readStored(const QString &key) const {
    try {
        return _storageRead(key);
    } catch (...) {
        return std::nullopt;
    }
}

void AccountApprovalMode::writeStored(const QString &key, const QString &value) const {
    try {
        _storageWrite(key, value);
    } catch (...) {
    }
}

// The last known mode is kept per person.
QString AccountApprovalMode::cacheKeyOf(const QString &uid) const {
    // For uid "u1" the key is "zq_account_approval_mode_u1", so one person's preference is never
    // read for another.
    return QString::fromLatin1(CacheKey) + u'_' + uid;
}

void AccountApprovalMode::forgetPerson(const QString &uid) {
    // Runs on each mode, refresh and save call as well as on sign-in events, so an unchanged uid
    // must leave the remembered mode alone.
    if (uid == _uid) return;
    _uid = uid;
    _hasRemembered = false;
    _remembered.reset();
    // A read for the previous person finishes on its own; its answer is dropped.
    _refreshing = {};
}

// Fields other than the source and the mode survive, so saving a mode keeps the rest of the
// policy. Anything that is not an object is replaced by an empty one.
Json AccountApprovalMode::_withMode(Json policy, Mode mode) {
    if (!policy.is_object()) policy = Json::object();
    policy.erase("source");
    policy[Contract::modeField().toStdString()] = accountWord(mode).toStdString();
    return policy;
}

// An empty mode clears the memory but leaves the stored preference, which mode() can still fall
// back to.
void AccountApprovalMode::_remember(std::optional<Mode> mode) {
    _hasRemembered = true;
    _remembered = mode;
    _rememberedAt = platform::Clock::current().now();
    if (mode && !_uid.isEmpty()) writeStored(cacheKeyOf(_uid), cacheWord(*mode));
}

QCoro::Task<std::optional<AccountApprovalMode::Mode>> AccountApprovalMode::mode() {
    forgetPerson(SignedInUser::uid());
    const QString uid = _uid;
    // A mode remembered at 0 s is returned at 119 s; at 120 s it is read again. A remembered
    // "none" never counts as fresh.
    if (_hasRemembered && _remembered &&
        platform::Clock::current().now().micros() - _rememberedAt.micros() < FreshForMicros)
        co_return _remembered;
    QPointer<AccountApprovalMode> self(this);
    const std::optional<Mode> read = co_await refresh();
    // Another person signed in during the read: neither the answer nor the memory now belongs to
    // the caller's uid.
    if (!self || self->_uid != uid) co_return std::nullopt;
    if (read) co_return read;
    // The refresh failed without clearing the memory, so a mode older than 120 s is preferred to
    // the stored preference.
    if (self->_remembered) co_return self->_remembered;
    if (uid.isEmpty()) co_return std::nullopt;
    const std::optional<QString> cached = self->readStored(self->cacheKeyOf(uid));
    // The preference uses the words of cacheWord, "auto" and "ask", not the account's "careful";
    // other text counts as unknown.
    if (cached == QLatin1String("auto")) co_return Mode::automatic;
    if (cached == QLatin1String("ask")) co_return Mode::ask;
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccountApprovalMode::Mode>> AccountApprovalMode::refresh() {
    forgetPerson(SignedInUser::uid());
    QPointer<AccountApprovalMode> self(this);
    const QString uid = _uid;
    // The uid is fixed when the read starts, so _refresh can tell whether its answer still belongs
    // to the current person.
    return _refreshing.run([self, uid] { return self->_refresh(uid); });
}

QCoro::Task<std::optional<AccountApprovalMode::Mode>> AccountApprovalMode::_refresh(QString uid) {
    QPointer<AccountApprovalMode> self(this);
    const QString field = Contract::modeField();
    auto reading = _policy(std::nullopt);
    const std::optional<Json> policy = co_await reading;
    // A failed read leaves the remembered mode untouched, unlike a policy that arrives without a
    // mode field.
    if (!self || self->_uid != uid || !policy) co_return std::nullopt;
    const std::optional<QString> word = approvalTextField(*policy, field);
    if (!word) {
        self->_remember(std::nullopt);
        co_return std::nullopt;
    }
    Mode mode = approvalModeOfWord(*word);
    const bool fromAccount = approvalTextField(*policy, QStringLiteral("source")) == QLatin1String("account");
    // The file's mode is considered only while the account says ask and its source is not
    // "account", so a choice made on the account is not overridden. The marker key carries no uid:
    // the first person to reach this uses up the computer's single move.
    if (mode == Mode::ask && !fromAccount && self->readStored(QString::fromLatin1(MigratedKey)) != QLatin1String("1")) {
        // Written before trying, so a failed move is never retried.
        self->writeStored(QString::fromLatin1(MigratedKey), QStringLiteral("1"));
        auto fileReading = self->_deviceFile.mode();
        const Mode fileMode = co_await fileReading;
        if (!self || self->_uid != uid) co_return std::nullopt;
        if (fileMode == Mode::automatic) {
            auto saving = self->_policy(_withMode(*policy, Mode::automatic));
            const std::optional<Json> saved = co_await saving;
            if (!self || self->_uid != uid) co_return std::nullopt;
            // Automatic is adopted only when the account's answer confirms it; if the save fails,
            // mode stays ask.
            if (saved && approvalTextField(*saved, field) == QLatin1String("auto")) mode = Mode::automatic;
        }
    }
    self->_remember(mode);
    co_return mode;
}

QCoro::Task<bool> AccountApprovalMode::save(Mode mode) {
    QPointer<AccountApprovalMode> self(this);
    forgetPerson(SignedInUser::uid());
    const QString uid = _uid;
    // The current policy is read first so its other fields are sent back with the new mode. If
    // that read fails, the save starts from an empty object.
    auto reading = _policy(std::nullopt);
    const std::optional<Json> current = co_await reading;
    if (!self) co_return false;
    auto saving = self->_policy(_withMode(current.value_or(Json::object()), mode));
    const std::optional<Json> answer = co_await saving;
    if (!self || !answer || self->_uid != uid) co_return false;
    // The device file follows the account only once the account took the mode: a failed save
    // must leave this computer as it was, since the person is told nothing changed.
    auto storing = self->_deviceFile.setMode(mode);
    co_await storing;
    if (!self) co_return false;
    // The mode the account reports wins over the requested one; without a mode field in the
    // answer, the requested mode is remembered.
    const std::optional<QString> word = approvalTextField(*answer, Contract::modeField());
    self->_remember(word ? approvalModeOfWord(*word) : mode);
    co_return true;
}

} // namespace qh
