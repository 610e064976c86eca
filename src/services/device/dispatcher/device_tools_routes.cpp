// Rows of the device tool table whose handlers are built elsewhere and not on this computer
// yet. Each is the one place its handler gets wired in.
#include <stdexcept>
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/media/capability_installer.h"
#include "services/device/media/device_music_control.h"
#include "services/device/channel/user_ping.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/approval/gate_outcome.h"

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
QCoro::Task<DeviceToolResult> DeviceTools::_viaRenderComposition(Json arguments, Progress onProgress,
                                                                 std::shared_ptr<platform::CancelSignal> stop) {
    auto rendering = _renderComposition(std::move(arguments), std::move(onProgress), std::move(stop));
    co_return co_await std::move(rendering);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaExportProject(Json arguments, Progress onProgress) {
    auto exporting = _exportProject(std::move(arguments), std::move(onProgress));
    co_return co_await std::move(exporting);
}
QCoro::Task<Json> DeviceTools::_viaRecordAppDemo(Json, Progress) {
    notOnThisComputerYet("record_app_demo");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaSocialPostBrowser(Json arguments, Progress onProgress, bool remote,
                                                                  PostingRun run) {
    auto posting = _socialPostBrowser(std::move(arguments), std::move(onProgress), remote, std::move(run));
    co_return co_await std::move(posting);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaLinkedinSponsorBrowser(Json arguments, Progress onProgress) {
    auto sponsoring = _linkedinSponsorBrowser(std::move(arguments), std::move(onProgress));
    co_return co_await std::move(sponsoring);
}
QCoro::Task<Json> DeviceTools::_viaAccountSignIn(QString, QString) {
    notOnThisComputerYet("account_sign_in");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaHyperframesAdd(Json arguments) {
    auto adding = _hyperframesAdd(std::move(arguments));
    co_return co_await std::move(adding);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaListBlocks() {
    auto listing = _listBlocks();
    co_return co_await std::move(listing);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaSaveBlock(Json arguments) {
    auto saving = _saveBlock(std::move(arguments));
    co_return co_await std::move(saving);
}
QCoro::Task<Json> DeviceTools::_viaBrowserRun(Json, Progress) {
    notOnThisComputerYet("browser_use");
    co_return Json();
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaOpenEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger) {
    auto opening = _openEditor(std::move(arguments), std::move(ledger));
    co_return co_await std::move(opening);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaCloseEditor(Json arguments) {
    auto closing = _closeEditor(std::move(arguments));
    co_return co_await std::move(closing);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaFetchToLibrary(Json arguments, Progress onProgress) {
    auto fetching = _fetchToLibrary(std::move(arguments), std::move(onProgress));
    co_return co_await std::move(fetching);
}
QCoro::Task<DeviceToolResult> DeviceTools::_viaMcpCall(Json arguments, Progress onProgress, bool remote,
                                                       McpCallContext context) {
    auto calling = _mcpCall(std::move(arguments), std::move(onProgress), remote, std::move(context));
    co_return co_await std::move(calling);
}
QCoro::Task<Json> DeviceTools::_viaLibrarySearch(Json arguments) {
    auto searching = _librarySearch(std::move(arguments));
    co_return co_await std::move(searching);
}
QCoro::Task<Json> DeviceTools::_viaLibraryThumb(Json arguments) {
    auto thumbing = _libraryThumb(std::move(arguments));
    co_return co_await std::move(thumbing);
}
QCoro::Task<Json> DeviceTools::_viaLibraryPromote(Json arguments) {
    auto promoting = _libraryPromote(std::move(arguments));
    co_return co_await std::move(promoting);
}
QCoro::Task<Json> DeviceTools::_viaUserPing(Json ping) {
    UserPing::Extras extras;
    extras.agentId = json::optString(ping, "agent_id");
    extras.ask = json::isTrue(ping, "ask");
    extras.loopId = json::optString(ping, "loop_id");
    if (const Json *options = json::member(ping, "options"); options && options->is_array())
        for (const Json &o : *options) extras.options << json::string(&o);
    extras.replyLabel = json::optString(ping, "reply_label");
    auto sending = UserPing::send(json::string(ping, "title"), json::string(ping, "body"), json::string(ping, "route"),
                                  std::move(extras));
    co_return co_await std::move(sending);
}
QCoro::Task<Json> DeviceTools::_viaInstallFromUrl(QString url, ApprovalRun run) {
    auto installing = CapabilityInstaller::instance().installFromUrl(std::move(url), std::move(run));
    co_return co_await std::move(installing);
}
QCoro::Task<Json> DeviceTools::_viaMusicControl(Json arguments) {
    // The music subsystem registers its player; without one there is nothing to drive.
    const std::shared_ptr<DeviceMusicControl::Player> player =
        platform::Registry::instance().tryFind<DeviceMusicControl::Player>();
    if (!player) notOnThisComputerYet("music_control");
    auto controlling = DeviceMusicControl::execute(std::move(arguments), *player);
    co_return co_await std::move(controlling);
}

ApprovalFacts DeviceTools::_viaLocalFilesFacts(const QString &action, const Json &arguments, const PathProbe &probe) {
    return LocalFilesTool::facts(action, arguments, probe);
}
QCoro::Task<Json> DeviceTools::_viaLocalFilesExecute(QString action, Json arguments) {
    auto executing = localFiles.execute(std::move(action), std::move(arguments));
    co_return co_await std::move(executing);
}

QCoro::Task<GateOutcome> DeviceTools::_viaGate(ApprovalFacts facts, ApprovalRun run, QString kind, bool alreadyAsked,
                                               bool forceAsk) {
    ApprovalCheckOptions options;
    options.alreadyAsked = alreadyAsked;
    options.forceAsk = forceAsk;
    auto checking = ApprovalGate::check(std::move(facts), std::move(run), std::move(kind), std::move(options));
    co_return co_await std::move(checking);
}


DeviceTrust DeviceTools::_viaTrust(const std::optional<Json> &requester) const {
    return DevicePolicy::instance().trustFor(requester);
}


} // namespace qh
