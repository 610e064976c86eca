/*
 * Decides whether an outside cua-driver program can control this computer, and turns that ability
 * on and off. A probe runs the driver's doctor command, then reads its permission report, and
 * leaves the outcome in _cached so that later callers need not start the driver again. Enrolling
 * runs in a fixed order: grant, fresh probe, skill file, policy. Unenrolling sets the policy off
 * first, then removes the skill folder and drops the cached probe. The agent's entry depends on
 * both the loaded policy and a good probe.
 */
#include "services/device/computer/cua_driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include "platform/async/sleep_for.h"
#include "platform/time/clock.h"
#include "services/device/approval/device_policy.h"
#include "services/device/coding/tool_run.h"
#include "services/device/media/capability_installer.h"
#include "services/mcp/mcp_server_config.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {
const QString kApp = QStringLiteral("/Applications/CuaDriver.app");
const QString kAppProgram = kApp + QStringLiteral("/Contents/MacOS/cua-driver");

QString venvDir() { return CapabilityInstaller::_home() + QStringLiteral("/.quarnhold/runtime/cua"); }
} // namespace

CuaDriver &CuaDriver::instance() {
    static CuaDriver driver;
    return driver;
}

// Only an explicit allow counts; any other mode reads as not enrolled.
bool CuaDriver::isEnrolled() {
    return DevicePolicy::instance().modeOverride(kCapability) == DevicePolicy::Mode::allow;
}

// The match is exact and case-sensitive, so a tool that the driver gains later stays withheld
// until its name is added to this set.
bool CuaDriver::isAgentTool(const QString &name) {
    static const QSet<QString> tools = {
        QStringLiteral("list_apps"),      QStringLiteral("list_windows"),     QStringLiteral("get_window_state"),
        QStringLiteral("get_accessibility_tree"), QStringLiteral("get_screen_size"), QStringLiteral("verify_state"),
        QStringLiteral("get_desktop_state"), QStringLiteral("zoom"),          QStringLiteral("launch_app"),
        QStringLiteral("click"),          QStringLiteral("double_click"),     QStringLiteral("right_click"),
        QStringLiteral("type_text"),      QStringLiteral("set_value"),        QStringLiteral("press_key"),
        QStringLiteral("hotkey"),         QStringLiteral("scroll"),           QStringLiteral("drag"),
        QStringLiteral("invoke_menu"),    QStringLiteral("bring_to_front"),   QStringLiteral("set_window_frame"),
        QStringLiteral("clipboard_read"), QStringLiteral("clipboard_write"),  QStringLiteral("health_report")};
    return tools.contains(name);
}

// The order is the priority, since findBinary() takes the first file that exists: the installed
// app, then copies shipped near this program, then the virtual environment in both its Lib/Scripts
// and lib/bin layouts.
QStringList CuaDriver::candidatePaths() {
    const QString own = QCoreApplication::applicationDirPath();
    const QString v = venvDir();
    return {kAppProgram,
            own + QStringLiteral("/cua/cua-driver"),
            QFileInfo(own).absolutePath() + QStringLiteral("/Resources/cua/cua-driver"),
            v + QStringLiteral("/Lib/site-packages/cua_driver/bin/cua-driver"),
            v + QStringLiteral("/lib/python3.12/site-packages/cua_driver/bin/cua-driver"),
            v + QStringLiteral("/Scripts/cua-driver"),
            v + QStringLiteral("/bin/cua-driver")};
}

// Looks at the disk on each call, so a driver put in place while the app runs is found without a
// restart. Execute permission is not checked here; a file that cannot run shows up in
// probeBinary() as a run that did not start.
std::optional<QString> CuaDriver::findBinary() {
    for (const QString &path : candidatePaths())
        if (QFileInfo(path).isFile()) return path;
    return std::nullopt;
}

// Compares number by number, after cutting everything from the first hyphen. Missing or
// non-numeric parts count as 0. Against 0.51.5, "0.9.0" gives 9 - 51 = -42, though as plain text
// it would sort later, "0.52" gives 1, and "0.51.5-beta" gives 0.
int CuaDriver::compareVersions(const QString &version) {
    const auto pieces = [](const QString &v) {
        QList<int> out;
        for (const QString &piece : v.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'))) out << piece.trimmed().toInt();
        return out;
    };
    const QList<int> a = pieces(version);
    const QList<int> b = pieces(QLatin1String(PinnedVersion));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = a.value(i, 0), y = b.value(i, 0);
        if (x != y) return x - y;
    }
    return 0;
}

// Returns the first line that begins with a lowercase err or fail tag, without the tag: "[fail ]
// No display" becomes "No display".
std::optional<QString> CuaDriver::firstProblem(const QString &text) {
    static const QRegularExpression tag(QStringLiteral("^\\[[a-z]+\\s*\\]\\s*"));
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("[err")) || line.startsWith(QLatin1String("[fail"))) return QString(line).remove(tag);
    }
    return std::nullopt;
}

// This search ignores case and position, while firstProblem() wants a lowercase tag at the start
// of a line. Output with "[FAIL] x" therefore still fails the probe, but with the general
// sentence.
CuaProbe CuaDriver::readDoctor(const QString &text) {
    static const QRegularExpression failure(QStringLiteral("\\[(err|fail)"), QRegularExpression::CaseInsensitiveOption);
    if (!failure.match(text).hasMatch()) return CuaProbe{true, QStringLiteral("mac-ax"), std::nullopt};
    return CuaProbe{false, std::nullopt, firstProblem(text).value_or(QStringLiteral("The driver reported a problem with this machine."))};
}

QCoro::Task<CuaProbe> CuaDriver::probeBinary(std::optional<QString> program) {
    if (!program) co_return CuaProbe{false, std::nullopt, kNotInstalled};
    auto running = runTool(*program, {QStringLiteral("doctor")}, std::chrono::hours(24));
    const ToolRun run = co_await std::move(running);
    if (!run.started) co_return CuaProbe{false, std::nullopt, QStringLiteral("The driver would not run: ") + run.error};
    // The newline keeps a tag at the start of the error stream on a line of its own, where
    // firstProblem() can see it.
    co_return readDoctor(QString::fromUtf8(run.out) + QLatin1Char('\n') + QString::fromUtf8(run.err));
}

// None means that the command did not finish or printed no JSON object. A report of denied grants
// is still a value, and macGrants() treats the two differently.
QCoro::Task<std::optional<CuaMacGrants>> CuaDriver::readGrants(QString program) {
    auto running = runTool(program, {QStringLiteral("permissions"), QStringLiteral("status"), QStringLiteral("--json")},
                           std::chrono::seconds(20));
    const ToolRun run = co_await std::move(running);
    if (!run.finished) co_return std::nullopt;
    co_return CuaMacGrants::parse(QString::fromUtf8(run.out));
}

// Returns at once when there is no reading or the daemon already answered. Otherwise it starts the
// app if it can and polls, and may still end with a reading from elsewhere when the daemon does
// not answer in time.
QCoro::Task<std::optional<CuaMacGrants>> CuaDriver::macGrants(QString program) {
    auto reading = readGrants(program);
    std::optional<CuaMacGrants> grants = co_await std::move(reading);
    if (!grants || grants->fromDaemon) co_return grants;
    // Without the app folder nothing is started, yet the polling below still runs and can pick up
    // a daemon started some other way.
    if (QFileInfo(kApp).isDir()) {
        // -n opens a new instance, -g keeps it in the background, and everything after --args goes
        // to the app itself.
        auto opening = runTool(QStringLiteral("open"),
                               {QStringLiteral("-n"), QStringLiteral("-g"), QStringLiteral("-a"), kApp, QStringLiteral("--args"),
                                QStringLiteral("serve"), QStringLiteral("--no-permissions-gate")},
                               std::chrono::seconds(15));
        const ToolRun opened = co_await std::move(opening);
        if (!opened.ok()) co_return grants;
    }
    // 12 seconds in microseconds. The limit is checked before each pause, so a check at 11.9 s
    // still leads to a reading at about 12.5 s.
    const qint64 until = platform::now().micros() + 12'000'000;
    while (platform::now().micros() < until) {
        co_await platform::sleepFor(std::chrono::milliseconds(600));
        auto again = readGrants(program);
        std::optional<CuaMacGrants> next = co_await std::move(again);
        // A failed reading ends the polling but leaves the last good one in grants.
        if (!next) break;
        grants = std::move(next);
        if (grants->fromDaemon) break;
    }
    co_return grants;
}

// Failures are cached like successes, so a driver or grant added later is noticed only after a
// refresh or invalidate().
QCoro::Task<CuaProbe> CuaDriver::probe(bool refresh) {
    if (!refresh && _cached) {
        const CuaProbe cached = *_cached;
        co_return cached;
    }
    // The macOS app's automatic update has no counterpart here: nothing is installed.
    auto probing = probeBinary(findBinary());
    CuaProbe result = co_await std::move(probing);
    // A good doctor report is not enough: the grants must be confirmed too, or the earlier success
    // is replaced by a failure with a sentence for the user.
    if (result.ok) {
        const std::optional<QString> program = findBinary();
        std::optional<CuaMacGrants> grants;
        if (program) {
            auto reading = macGrants(*program);
            grants = co_await std::move(reading);
        }
        if (!grants || !grants->granted())
            result = CuaProbe{false, std::nullopt,
                              grants ? grants->problem()
                                     : QStringLiteral("Computer control could not confirm its permissions on this Mac. Switch "
                                                      "computer control off and on again in Settings to install and authorise "
                                                      "CuaDriver.app.")};
    }
    _cached = result;
    co_return result;
}

// Checks only that the program exists. Enrolment and permissions are the business of agentEntry().
std::optional<McpServerConfig> CuaDriver::serverConfig() const {
    const std::optional<QString> program = findBinary();
    if (!program) return std::nullopt;
    McpServerConfig config;
    config.key = QStringLiteral("Computer");
    config.command = *program;
    config.args = {QStringLiteral("mcp")};
    config.source = QStringLiteral("quarnhold");
    config.type = QStringLiteral("stdio");
    return config;
}

QCoro::Task<std::optional<QString>> CuaDriver::advertisedLevel() {
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    // Leaving here means the driver is not started for someone who has not enrolled.
    if (!isEnrolled()) co_return std::nullopt;
    auto probing = probe();
    const CuaProbe probed = co_await std::move(probing);
    co_return probed.ok ? probed.level : std::nullopt;
}

QCoro::Task<McpServerConfigPtr> CuaDriver::agentEntry() {
    auto levelling = advertisedLevel();
    const std::optional<QString> level = co_await std::move(levelling);
    if (!level) co_return McpServerConfigPtr{};
    // The probe may come from the cache, so the program can have gone since; the second lookup
    // turns that into a null entry.
    const std::optional<McpServerConfig> config = serverConfig();
    if (!config) co_return McpServerConfigPtr{};
    co_return std::make_shared<const McpServerConfig>(*config);
}

QString CuaDriver::skillDir() const { return CapabilityInstaller::_home() + QStringLiteral("/.quarnhold/skills/computer-use"); }

QCoro::Task<> CuaDriver::_stageSkill() {
    QDir().mkpath(skillDir());
    QFile asset(QStringLiteral(":/assets/skills/computer-use/SKILL.md"));
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader never
    // meets a half-written SKILL.md.
    QSaveFile out(skillDir() + QStringLiteral("/SKILL.md"));
    if (asset.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) {
        out.write(asset.readAll());
        out.commit();
    }
    auto loading = SkillRegistry::instance().load();
    co_await std::move(loading);
}

QCoro::Task<> CuaDriver::_unstageSkill() {
    // The whole folder goes, with anything else put in it, because reconcile() judges by whether
    // the folder exists.
    if (QFileInfo(skillDir()).isDir()) QDir(skillDir()).removeRecursively();
    auto loading = SkillRegistry::instance().load();
    co_await std::move(loading);
}

QCoro::Task<Json> CuaDriver::enrol() {
    // Nothing to install on this computer: a driver program must already be in place.
    const std::optional<QString> program = findBinary();
    if (!program) co_return Json{{"ok", false}, {"error", toStd(kNotInstalled)}};
    auto granting = runTool(*program, {QStringLiteral("permissions"), QStringLiteral("grant")}, std::chrono::seconds(180));
    // The outcome is not looked at. A declined or unfinished grant shows in the forced probe that
    // follows, which reads the grants themselves.
    co_await std::move(granting);
    auto probing = probe(true);
    const CuaProbe result = co_await std::move(probing);
    if (!result.ok) co_return Json{{"ok", false}, {"error", toStd(result.error.value_or(kNotInstalled))}};
    auto staging = _stageSkill();
    co_await std::move(staging);
    // Set last, so a failed grant or probe leaves the policy as it was.
    auto setting = DevicePolicy::instance().setMode(kCapability, DevicePolicy::Mode::allow);
    co_await std::move(setting);
    co_return Json{{"ok", true}, {"level", toStd(result.level.value_or(QString()))}};
}

QCoro::Task<> CuaDriver::unenrol() {
    // The policy goes off before the folder is removed; if the removal is cut short, reconcile()
    // later finds the folder without enrolment and removes it.
    auto setting = DevicePolicy::instance().setMode(kCapability, DevicePolicy::Mode::off);
    co_await std::move(setting);
    auto unstaging = _unstageSkill();
    co_await std::move(unstaging);
    invalidate();
}

// Repairs a mismatch in either direction and does nothing when policy and folder agree. Only the
// folder's presence is compared, not its content. Standard exceptions are swallowed, so a failure
// here does not reach the caller.
QCoro::Task<> CuaDriver::reconcile() {
    try {
        auto loading = DevicePolicy::instance().load();
        co_await std::move(loading);
        const bool present = QFileInfo(skillDir()).isDir();
        if (isEnrolled() && !present) {
            auto staging = _stageSkill();
            co_await std::move(staging);
        } else if (!isEnrolled() && present) {
            auto unstaging = _unstageSkill();
            co_await std::move(unstaging);
        }
    } catch (const std::exception &) {
    }
}

} // namespace qh
