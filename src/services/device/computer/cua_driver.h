#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/computer/cua_mac_grants.h"

namespace qh {

struct McpServerConfig;
using McpServerConfigPtr = std::shared_ptr<const McpServerConfig>;

// Whether computer control works here, with a sentence when it does not.
struct CuaProbe {
    bool ok = false;
    std::optional<QString> level;
    std::optional<QString> error;
};

// The outside computer-use driver behind the "Computer" app. The driver is macOS software: on
// this computer it is used only when a "cua-driver" program sits in one of the candidate places
// (a Linux build of it could plug in there); the app never installs it here.
class CuaDriver {
public:
    static constexpr auto PinnedVersion = "0.51.5";
    static inline const QString kCapability = QStringLiteral("computer_use");
    static inline const QString kNotInstalled = QStringLiteral("The computer-control driver is not installed on this machine.");

    static CuaDriver &instance();

    // The device policy allows "computer_use" explicitly (the caller loads the policy first).
    static bool isEnrolled();
    QCoro::Task<CuaProbe> probe(bool refresh = false);
    void invalidate() { _cached.reset(); }
    std::optional<McpServerConfig> serverConfig() const;
    // The "Computer" app's entry for the MCP apps: only while computer control is enrolled and
    // the (cached) probe is ok; none otherwise.
    QCoro::Task<McpServerConfigPtr> agentEntry();
    // The service level the device tools advertise, on the same terms.
    QCoro::Task<std::optional<QString>> advertisedLevel();
    QCoro::Task<Json> enrol();
    QCoro::Task<> unenrol();
    // Keeps the skill folder in line with the policy.
    QCoro::Task<> reconcile();
    QString skillDir() const;

    // The 24 driver tools the agent may use; every other one is withheld.
    static bool isAgentTool(const QString &name);
    static QStringList candidatePaths();
    static std::optional<QString> findBinary();
    // Negative when the version is older than the pinned one.
    static int compareVersions(const QString &version);
    static CuaProbe readDoctor(const QString &text);
    static std::optional<QString> firstProblem(const QString &text);
    static QCoro::Task<CuaProbe> probeBinary(std::optional<QString> program);
    static QCoro::Task<std::optional<CuaMacGrants>> readGrants(QString program);
    // The grants that count come from the driver's daemon: a first reading from elsewhere is
    // read again for a while (after starting the app in the background where it is installed).
    static QCoro::Task<std::optional<CuaMacGrants>> macGrants(QString program);

private:
    QCoro::Task<> _stageSkill();
    QCoro::Task<> _unstageSkill();
    std::optional<CuaProbe> _cached;
};

} // namespace qh
