#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/device/approval/device_policy.h"

namespace qh {

// How much the agent may do without asking, as chosen for the person's account on the
// website's approval-policy service: "careful" (ask) or "auto". Cached in memory for 120 s
// and in a preference for when the account cannot be reached; both belong to one signed-in
// person and are dropped when another signs in. Moves a mode that older builds kept only in
// this computer's device policy file to the account, once per computer.
class AccountApprovalMode : public QObject {
    Q_OBJECT
public:
    using Mode = ApprovalMode;

    // Reads (no argument) or saves (a policy) the account's policy; none on any failure.
    using PolicyCall = std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> save)>;
    // This computer's device policy file: its mode, and storing a new one.
    struct DeviceFile {
        std::function<QCoro::Task<Mode>()> mode;
        std::function<QCoro::Task<bool>(Mode)> setMode;
    };

    static constexpr const char *CacheKey = "zq_account_approval_mode";
    static constexpr const char *MigratedKey = "zq_account_approval_mode_migrated";
    static constexpr std::int64_t FreshForMicros = 120LL * 1'000'000;

    explicit AccountApprovalMode(QObject *parent = nullptr);
    ~AccountApprovalMode() override;
    static AccountApprovalMode &instance();

    // Puts mode() behind the device policy's account-mode hook, so the approval gate decides
    // in the account's mode (the file's when this knows none).
    void install(DevicePolicy &policy = DevicePolicy::instance());
    // The mode stored in, and written to, that policy's file.
    static DeviceFile deviceFileOf(DevicePolicy &policy);

    // The account's mode: remembered when younger than 120 s, else a refresh, else the last
    // one remembered, else the cached preference; none when nothing is known.
    QCoro::Task<std::optional<Mode>> mode();
    // Reads the account's mode; concurrent callers share one read.
    QCoro::Task<std::optional<Mode>> refresh();
    // Stores the mode in the device file, then on the account; false when the account did not take it.
    QCoro::Task<bool> save(Mode mode);

    static QString accountWord(Mode mode) { return mode == Mode::automatic ? QStringLiteral("auto") : QStringLiteral("careful"); }
    static QString cacheWord(Mode mode) { return mode == Mode::automatic ? QStringLiteral("auto") : QStringLiteral("ask"); }
    // The policy with its source dropped and the mode field set.
    static Json _withMode(Json policy, Mode mode);

    // The account's whole policy as stored (no argument), or stores one; none on any failure.
    QCoro::Task<std::optional<Json>> policy(std::optional<Json> save = std::nullopt) { return _policy(std::move(save)); }

    // Seams: the account's policy, the device file, the local box.
    void setPolicyCallForTesting(PolicyCall call) { _policy = std::move(call); }
    void setDeviceFile(DeviceFile file) { _deviceFile = std::move(file); }
    void setStorage(std::function<std::optional<QString>(const QString &)> read,
                    std::function<void(const QString &, const QString &)> write);

private:
    QCoro::Task<std::optional<Mode>> _refresh(QString uid);
    void _remember(std::optional<Mode> mode);
    void forgetPerson(const QString &uid);
    QString cacheKeyOf(const QString &uid) const;
    std::optional<QString> readStored(const QString &key) const;
    void writeStored(const QString &key, const QString &value) const;

    PolicyCall _policy;
    DeviceFile _deviceFile;
    std::function<std::optional<QString>(const QString &)> _storageRead;
    std::function<void(const QString &, const QString &)> _storageWrite;

    QString _uid;
    bool _hasRemembered = false;
    std::optional<Mode> _remembered;
    platform::Timestamp _rememberedAt;
    platform::SharedTask<std::optional<Mode>> _refreshing;
    platform::Subscription _authSub;
};

} // namespace qh
