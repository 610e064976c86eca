// Rows of the device tool table whose handlers are built elsewhere and not on this computer
// yet. Each is the one place its handler gets wired in.
#include <stdexcept>
#include "platform/json_fields.h"
#include "services/device/approval_gate.h"
#include "services/device/device_tools.h"
#include "services/device/gate_outcome.h"

namespace qh {

namespace {
[[noreturn]] void notOnThisComputerYet(const char *tool) {
    throw std::runtime_error(std::string("\"") + tool + "\" is not available on this computer yet.");
}

DeviceToolResult notYetResult(const char *tool) {
    return DeviceToolResult::failed(QStringLiteral("\"") + QString::fromLatin1(tool) +
                                    QStringLiteral("\" is not available on this computer yet."));
}
} // namespace

QCoro::Task<Json> DeviceTools::_viaScreenOpen(std::optional<QString>, qint64, qint64) {
    notOnThisComputerYet("android_screen_open");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaScreenSources() {
    notOnThisComputerYet("android_screen_sources");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaScreenAnswer(QString, QString) {
    notOnThisComputerYet("android_screen_answer");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaScreenClose(QString) {
    notOnThisComputerYet("android_screen_close");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaRenderComposition(Json, Progress) {
    co_return notYetResult("render_composition");
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaExportProject(Json, Progress) { co_return notYetResult("export_project"); }
QCoro::Task<Json> DeviceTools::_viaRecordAppDemo(Json, Progress) {
    notOnThisComputerYet("record_app_demo");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaSocialPostBrowser(Json, Progress, bool) {
    co_return notYetResult("social_post_browser");
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaLinkedinSponsorBrowser(Json, Progress) {
    co_return notYetResult("linkedin_sponsor_browser");
}
QCoro::Task<Json> DeviceTools::_viaAccountSignIn(QString, QString) {
    notOnThisComputerYet("account_sign_in");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaHyperframesAdd(Json) { co_return notYetResult("hyperframes_add"); }
QCoro::Task<DeviceToolResult> DeviceTools::_viaListBlocks() { co_return notYetResult("list_blocks"); }
QCoro::Task<DeviceToolResult> DeviceTools::_viaSaveBlock(Json) { co_return notYetResult("save_block"); }
QCoro::Task<Json> DeviceTools::_viaBrowserRun(Json, Progress) {
    notOnThisComputerYet("browser_use");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaOpenEditor(Json) { co_return notYetResult("open_editor"); }
QCoro::Task<DeviceToolResult> DeviceTools::_viaCloseEditor(Json) { co_return notYetResult("close_editor"); }
QCoro::Task<DeviceToolResult> DeviceTools::_viaFetchToLibrary(Json, Progress) {
    co_return notYetResult("fetch_to_library");
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaMcpCall(Json, Progress, bool) { co_return notYetResult("mcp_call"); }
QCoro::Task<Json> DeviceTools::_viaLibrarySearch(Json) {
    notOnThisComputerYet("library_search");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaLibraryThumb(Json) {
    notOnThisComputerYet("library_thumb");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaLibraryPromote(Json) {
    notOnThisComputerYet("library_promote");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaUserPing(Json) {
    notOnThisComputerYet("notify_user");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaInstallFromUrl(QString, ApprovalRun) {
    notOnThisComputerYet("install_from_url");
    co_return Json();
}
QCoro::Task<Json> DeviceTools::_viaMusicControl(Json) {
    notOnThisComputerYet("music_control");
    co_return Json();
}

ApprovalFacts DeviceTools::_viaLocalFilesFacts(const QString &, const Json &, const PathProbe &) {
    notOnThisComputerYet("local_files");
}
QCoro::Task<Json> DeviceTools::_viaLocalFilesExecute(QString, Json) {
    notOnThisComputerYet("local_files");
    co_return Json();
}

QCoro::Task<GateOutcome> DeviceTools::_viaGate(ApprovalFacts facts, ApprovalRun run, QString kind, bool, bool) {
    auto checking = ApprovalGate::check(std::move(facts), std::move(run), std::move(kind));
    co_return co_await std::move(checking);
}

Json DeviceTools::_viaGateResult(const GateOutcome &outcome, const ApprovalFacts &facts) {
    if (outcome.refusedByRule)
        return Json{{"ok", false}, {"refused", true}, {"error", toStd(outcome.reason)}};
    const char *approval = "denied";
    if (outcome.answer == ApprovalAnswer::unreachable) approval = "unreachable";
    else if (outcome.answer == ApprovalAnswer::timedOut) approval = "timed_out";
    else if (outcome.answer == ApprovalAnswer::stopped) approval = "stopped";
    return Json{{"ok", false},
                {"approval", approval},
                {"error", toStd(QStringLiteral("Not approved: ") + facts.what)}};
}

DeviceTools::Trust DeviceTools::_viaTrust(const std::optional<Json> &requester) const {
    // Until the device policy keeps a trust table, a device that says it is not trusted is
    // asked about, and no device is blocked.
    return requester && json::isFalse(*requester, "trusted") ? Trust::ask : Trust::trusted;
}

QString DeviceTools::_viaDescribe(const QString &asker, const QString &tool, const Json &arguments) {
    QString text = asker + QStringLiteral(" · ") + tool;
    QStringList items;
    if (arguments.is_object()) {
        for (auto it = arguments.begin(); it != arguments.end() && items.size() < 3; ++it) {
            QString value = it->is_string() ? fromStd(it->get<std::string>()) : QString::fromUtf8(dumpJson(*it));
            if (value.size() > 60) value = value.left(60) + QStringLiteral("…");
            items << fromStd(it.key()) + QStringLiteral(": ") + value;
        }
    }
    if (!items.isEmpty()) text += QStringLiteral(" (") + items.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace qh
