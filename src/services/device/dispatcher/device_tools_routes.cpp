// This computer's own neighbours of the device tools, one per concern. A concern whose
// handler is not on this computer yet answers "not available on this computer yet" until it
// lands, then becomes one call here.
#include <stdexcept>
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/dispatcher/approval_judge.h"
#include "services/device/media/capability_installer.h"
#include "services/device/browser/browser_use_tool.h"
#include "services/device/dispatcher/device_browser.h"
#include "services/device/dispatcher/device_errands.h"
#include "services/device/media/device_music_control.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tool_names.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/approval/gate_outcome.h"
#include "services/device/demo/app_demo_recorder.h"
#include "services/device/dispatcher/library_tools.h"
#include "services/device/dispatcher/local_files_access.h"
#include "services/device/dispatcher/mcp_caller.h"
#include "services/device/dispatcher/screen_capture.h"
#include "services/device/channel/user_ping.h"
#include "services/screen_share/screen_share_service.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// Callers rely on this not returning: musicControl dereferences its player right after the null
// check that calls it. Thrown inside a coroutine, the error reaches whoever awaits the task, not
// the line that made the call.
[[noreturn]] void notOnThisComputerYet(const QString &tool) {
    throw std::runtime_error("\"" + tool.toStdString() + "\" is not available on this computer yet.");
}

// Mirroring goes to this computer's screen share host; app demos to their recorder.
class HostScreenCapture final : public ScreenCapture {
public:
    // fps and maxSize must fit an int, because the share service takes them narrowed. No sourceId
    // is passed on as none, leaving the choice of screen to the service.
    QCoro::Task<Json> open(std::optional<QString> sourceId, qint64 fps, qint64 maxSize) override {
        auto opening = ScreenShareService::instance().open(int(fps), std::move(sourceId), int(maxSize));
        Json result = co_await std::move(opening);
        co_return result;
    }
    QCoro::Task<Json> sources() override { co_return ScreenShareService::instance().sources(); }
    // The service's answer has no value of its own, so "ok" is built here once the await has
    // finished. A failure comes out as the exception; there is no "ok" false.
    QCoro::Task<Json> answer(QString sessionId, QString answer) override {
        auto answering = ScreenShareService::instance().answer(std::move(sessionId), std::move(answer));
        co_await std::move(answering);
        co_return Json{{"ok", true}};
    }
    QCoro::Task<Json> close(QString sessionId) override {
        ScreenShareService::instance().close(sessionId);
        co_return Json{{"ok", true}};
    }
    QCoro::Task<Json> recordAppDemo(Json arguments, Progress progress) override {
        auto recording = AppDemoRecorder::instance().record(std::move(arguments), std::move(progress));
        co_return co_await std::move(recording);
    }
};


// The tool set's own library tools; the tool set owns this object and outlives it.
class OwnLibraryTools final : public LibraryTools {
public:
    explicit OwnLibraryTools(DeviceTools &tools) : _tools(tools) {}
    // These three hand back the tool set's own task without awaiting it, so a failure inside that
    // task reaches the caller that awaits it, as LibraryTools promises.
    QCoro::Task<Json> search(Json arguments) override { return _tools._librarySearch(std::move(arguments)); }
    QCoro::Task<Json> thumb(Json arguments) override { return _tools._libraryThumb(std::move(arguments)); }
    QCoro::Task<Json> promote(Json arguments) override { return _tools._libraryPromote(std::move(arguments)); }

private:
    DeviceTools &_tools;
};

// Sends an MCP call back into the tool set that holds this object, with the run's values
// travelling in context rather than being stored here, so one instance can serve several calls.
class OwnMcpCaller final : public McpCaller {
public:
    explicit OwnMcpCaller(DeviceTools &tools) : _tools(tools) {}
    QCoro::Task<DeviceToolResult> call(Json arguments, Progress onProgress, bool remote,
                                       McpCallContext context) override {
        return _tools._mcpCall(std::move(arguments), std::move(onProgress), remote, std::move(context));
    }

private:
    // A plain reference, because a shared pointer back to the tool set would form a cycle through
    // the seam and keep both alive. The tool set therefore has to outlive every task started here.
    DeviceTools &_tools;
};

// Splits the local files tool in two for the approval step: facts is judged first, and execute
// runs afterwards on the same action and arguments.
class OwnLocalFiles final : public LocalFilesAccess {
public:
    explicit OwnLocalFiles(DeviceTools &tools) : _tools(tools) {}
    // Uses a static function, so judging a call neither reads nor changes the tool set's file
    // tool; execute alone goes through that instance.
    ApprovalFacts facts(const QString &action, const Json &arguments, const PathProbe &probe) override {
        return LocalFilesTool::facts(action, arguments, probe);
    }
    QCoro::Task<Json> execute(QString action, Json arguments) override {
        return _tools.localFiles.execute(std::move(action), std::move(arguments));
    }

private:
    DeviceTools &_tools;
};

// Joins the dispatcher's approval interface to the process-wide gate and device policy. It holds
// no state, so one instance can serve every call.
class ProcessJudge final : public ApprovalJudge {
public:
    QCoro::Task<GateOutcome> gate(ApprovalFacts facts, ApprovalRun run, QString kind, bool alreadyAsked,
                                  bool forceAsk) override {
        ApprovalCheckOptions options;
        // The two flags arrive as neighbouring bools, which a caller could swap without a compile
        // error. Setting them by field name keeps them apart from here on.
        options.alreadyAsked = alreadyAsked;
        options.forceAsk = forceAsk;
        auto checking = ApprovalGate::check(std::move(facts), std::move(run), std::move(kind), std::move(options));
        co_return co_await std::move(checking);
    }
    DeviceTrust trust(const std::optional<Json> &requester) const override {
        // Asked afresh on each call and not cached, so the answer follows the policy as it stands
        // at that moment.
        return DevicePolicy::instance().trustFor(requester);
    }
};

class AppErrands final : public DeviceErrands {
public:
    QCoro::Task<Json> ping(Json ping) override {
        UserPing::Extras extras;
        extras.agentId = json::optString(ping, "agent_id");
        extras.ask = json::isTrue(ping, "ask");
        extras.loopId = json::optString(ping, "loop_id");
        extras.conversationId = json::optString(ping, "conversation_id");
        // Options count only when they form a list: with "options": "yes" the loop is skipped and
        // the ping goes out without choices. The order of the list is kept.
        if (const Json *options = json::member(ping, "options"); options && options->is_array())
            for (const Json &o : *options) extras.options << json::string(&o);
        extras.replyLabel = json::optString(ping, "reply_label");
        auto sending = UserPing::send(json::string(ping, "title"), json::string(ping, "body"),
                                      json::string(ping, "route"), std::move(extras));
        co_return co_await std::move(sending);
    }
    QCoro::Task<Json> installFromUrl(QString url, ApprovalRun run) override {
        auto installing = CapabilityInstaller::instance().installFromUrl(std::move(url), std::move(run));
        co_return co_await std::move(installing);
    }
    QCoro::Task<Json> musicControl(Json arguments) override {
        // The music subsystem registers its player; without one there is nothing to drive.
        const std::shared_ptr<DeviceMusicControl::Player> player =
            platform::Registry::instance().tryFind<DeviceMusicControl::Player>();
        // Looked up per call, so a player registered later is found the next time. The shared
        // pointer stays in this coroutine's frame and keeps the player alive until the await below
        // is done.
        if (!player) notOnThisComputerYet(device_tool::kMusicControl);
        auto controlling = DeviceMusicControl::execute(std::move(arguments), *player);
        co_return co_await std::move(controlling);
    }
    // Reads a server path and turns failures into a map with "ok" false instead of throwing, so
    // the caller has one shape to handle. The "_note" tells the model that reads the answer to
    // admit the gap rather than fill it with a guess.
    QCoro::Task<Json> getJson(QString path) override {
        try {
            auto getting = ApiClient::get(path, {}, std::chrono::milliseconds(20s));
            const ApiClient::Response response = co_await std::move(getting);
            // Only 200 counts as read; a 204 or a 304 falls through to the error map below.
            if (response.status == 200) {
                Json decoded = parseJson(response.body);
                if (decoded.is_object()) co_return decoded;
                // A body such as [1,2] is not a map, so it is wrapped: "data" carries it and the
                // caller still receives an object.
                co_return Json{{"ok", false}, {"data", std::move(decoded)}};
            }
            co_return Json{{"ok", false},
                           {"error", toStd(QStringLiteral("server returned ") + QString::number(response.status))},
                           {"_note", "You could not read this. Say you cannot see it — never guess, and never report "
                                     "not-knowing as if it were a fact about them."}};
        } catch (const std::exception &e) {
            co_return Json{
                {"ok", false}, {"error", e.what()}, {"_note", "You could not read this. Say you cannot see it."}};
        }
    }
};
} // namespace

// Fills just the empty slots, so a seam set beforehand, such as a test double, stays in place and
// no default is built for it. The library, MCP and files defaults keep a reference to tools, so
// seams must not be used after tools is gone.
void fillDefaultSeams(DeviceTools &tools, DeviceToolSeams &seams) {
    if (!seams.screen) seams.screen = std::make_shared<HostScreenCapture>();
    if (!seams.browser) seams.browser = std::make_shared<BrowserUseTool>();
    if (!seams.library) seams.library = std::make_shared<OwnLibraryTools>(tools);
    if (!seams.mcp) seams.mcp = std::make_shared<OwnMcpCaller>(tools);
    if (!seams.files) seams.files = std::make_shared<OwnLocalFiles>(tools);
    if (!seams.judge) seams.judge = std::make_shared<ProcessJudge>();
    if (!seams.errands) seams.errands = std::make_shared<AppErrands>();
}

} // namespace qh
