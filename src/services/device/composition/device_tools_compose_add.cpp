// hyperframes_add: a HyperFrames registry item installed into this computer's render project.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <stdexcept>
#include "core/quarnhold_paths.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/composition/composition_node.h"
#include "services/device/composition/composition_process.h"
#include "services/device/composition/composition_patterns.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/composition/hyperframes_runtime.h"

namespace qh {

namespace {

// Filled chunk by chunk by the output callbacks of runAddCommand, which sets the exit code last
// and hands the caller a copy.
struct AddRun {
    int code = 0;
    QString out;
    QString err;
};

// Runs the command line to its end within the limit; a run past it is killed and throws.
QCoro::Task<AddRun> runAddCommand(CompositionProcess::Options options, int limitSeconds) {
    // Shared with the two output callbacks, so a chunk that arrives after the timeout has thrown
    // still lands in live memory.
    auto run = std::make_shared<AddRun>();
    options.onStdout = [run](const QString &chunk) { run->out += chunk; };
    options.onStderr = [run](const QString &chunk) { run->err += chunk; };
    const std::shared_ptr<CompositionProcess> process = CompositionProcess::start(std::move(options));
    // Takes true from the exit and false from the timer, whichever comes first; the wait below
    // ends on either.
    auto done = std::make_shared<platform::ResultSlot<bool>>();
    process->whenExited([done](int) { done->setValue(true); });
    platform::TimerHandle limit = platform::Clock::current().singleShot(
        std::chrono::seconds(limitSeconds), [done, weak = std::weak_ptr(process)] {
            // An exit that was recorded first stands: nothing is killed and the slot is not set a
            // second time.
            if (done->isSet()) return;
            // The weak pointer keeps the timer from prolonging the process's life.
            if (const auto p = weak.lock()) p->killTree();
            done->setValue(false);
        });
    const bool ended = co_await done->take();
    limit.cancel();
    // Caught in _hyperframesAdd, where it becomes a failed result that names the item.
    if (!ended) throw std::runtime_error("timed out after " + std::to_string(limitSeconds) + " s");
    // The exit callback dropped the code it was given, so the code is read here once the process
    // is known to have ended.
    const int code = co_await process->exited();
    run->code = code;
    co_return AddRun(*run);
}

// The command's answer: its output from the first "{" on, as a JSON object; empty otherwise.
Json addAnswer(const QString &out) {
    // The command may print plain lines before its JSON. For the output added {"files":[]} the
    // brace is at 6 and parsing starts there.
    const qsizetype brace = out.indexOf(u'{');
    if (brace < 0) return Json::object();
    const Json parsed = parseJson(out.mid(brace).toUtf8());
    return parsed.is_object() ? parsed : Json::object();
}

// Lists the variables that the item's HTML declares. No match, or text that is no JSON array,
// gives an empty array, so the result can carry the list without a check.
Json addVariables(const QString &html) {
    const QRegularExpressionMatch m = CompositionPatterns::declaredVariables().match(html);
    Json out = Json::array();
    if (!m.hasMatch()) return out;
    QString text = m.captured(1);
    // The list sits in an HTML attribute with its quotes written as &quot;, which is not JSON
    // until they are turned back.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    const Json list = parseJson(text.toUtf8());
    if (!list.is_array()) return out;
    for (const Json &item : list) {
        if (!item.is_object()) continue;
        Json v = Json::object();
        // Each kept item gets id and type; default and label are added only when declared and not
        // null.
        v["id"] = json::valueOf(item, "id");
        v["type"] = json::valueOf(item, "type");
        if (const Json *d = json::member(item, "default"); d && !d->is_null()) v["default"] = *d;
        if (const Json *l = json::member(item, "label"); l && !l->is_null()) v["label"] = *l;
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace

QCoro::Task<DeviceToolResult> DeviceTools::_hyperframesAdd(Json arguments) {
    const QString name = json::text(json::present(arguments, "name")).trimmed().toLower();
    // The name goes into the command's arguments and into the file paths tried below, so nothing
    // is done with it before it matches. " Orbit-Card " has become "orbit-card" by now.
    if (!CompositionPatterns::itemName().hasMatch(name))
        co_return DeviceToolResult::failed(QStringLiteral("give a registry item name, e.g. \"orbit-card\""));
    const auto failedWith = [&name](const QString &why) {
        return DeviceToolResult::failed(QStringLiteral("hyperframes add ") + name + QStringLiteral(" failed: ") + why);
    };

    try {
        auto scaffolding = HyperframesRuntime::ensureScaffold();
        const QString scaffold = co_await std::move(scaffolding);
        const QString project = QuarnholdPaths::hyperframesProject();
        compose_detail::copyScaffoldInto(scaffold, project, false);

        const NodeTools node = compose_detail::nodeToolsFrom(nodeTools);
        auto probing = node.isAvailable();
        if (!co_await std::move(probing))
            co_return DeviceToolResult::failed(
                QStringLiteral("Installing blocks needs the Node.js that comes with Quarnhold, and it is missing from "
                               "this install. Reinstall Quarnhold from ") +
                compose_detail::downloadAddress() + QStringLiteral(", then try again."));
        auto locating = node.npx();
        const std::optional<QString> npx = co_await std::move(locating);
        auto environing = node.environment({{QStringLiteral("HYPERFRAMES_NO_TELEMETRY"), QStringLiteral("1")},
                                            {QStringLiteral("DO_NOT_TRACK"), QStringLiteral("1")},
                                            {QStringLiteral("NO_COLOR"), QStringLiteral("1")}});
        CompositionProcess::Options options;
        options.environment = co_await std::move(environing);
        // Without an npx path from the node tools, the configured command name is used.
        options.program = npx.value_or(npxCommand);
        // The configured arguments come first, since the add subcommand and its flags must follow
        // whatever launches the tool.
        options.arguments = hyperframesArguments;
        options.arguments << QStringLiteral("add") << name << QStringLiteral("--dir") << project
                          << QStringLiteral("--no-clipboard") << QStringLiteral("--json");
        options.workingDirectory = project;
        auto running = runAddCommand(std::move(options), hyperframesAddTimeoutSeconds);
        const AddRun run = co_await std::move(running);

        const Json answer = addAnswer(run.out);
        // A nonzero exit is a failure only when no JSON fields came back with it. A zero exit
        // without JSON goes on too, and the result is then built from the files on disk.
        if (run.code != 0 && answer.empty()) {
            const QString err = run.err.trimmed();
            // Keeps the end of a long error text: of 1000 characters, the last 300.
            co_return failedWith(err.size() > 300 ? err.right(300) : err);
        }

        QString src;
        // The first existing file wins. For orbit-card the order is
        // compositions/orbit-card/orbit-card.html, compositions/orbit-card.html,
        // compositions/components/orbit-card.html. With none of them the add still succeeds, but
        // without src.
        for (const QString &candidate : {QStringLiteral("compositions/") + name + u'/' + name + QStringLiteral(".html"),
                                         QStringLiteral("compositions/") + name + QStringLiteral(".html"),
                                         QStringLiteral("compositions/components/") + name + QStringLiteral(".html")}) {
            if (QFileInfo(project + u'/' + candidate).isFile()) {
                src = candidate;
                break;
            }
        }
        QString html;
        if (!src.isEmpty()) {
            QFile f(project + u'/' + src);
            // A file that can't be opened leaves html empty, just as no src does.
            if (f.open(QIODevice::ReadOnly)) html = QString::fromUtf8(f.readAll());
        }
        std::optional<double> seconds;
        if (const QRegularExpressionMatch m = CompositionPatterns::declaredDuration().match(html); m.hasMatch()) {
            bool ok = false;
            const double d = m.captured(1).toDouble(&ok);
            // The whole capture must be a number: "12.5" gives 12.5, while a text such as "5s"
            // would leave durationSec out.
            if (ok) seconds = d;
        }

        Json result = Json::object();
        result["ok"] = true;
        result["name"] = toStd(name);
        if (!src.isEmpty()) result["src"] = toStd(src);
        if (seconds) result["durationSec"] = *seconds;
        result["variables"] = addVariables(html);
        if (const Json *snippet = json::present(answer, "snippet")) result["snippet"] = *snippet;
        // The list may come under either key; with neither, files is still there as an empty
        // array.
        const Json *files = json::present(answer, "files");
        if (!files) files = json::present(answer, "written");
        result["files"] = files ? *files : Json::array();
        co_return DeviceToolResult::success(std::move(result));
    } catch (const std::exception &e) {
        co_return failedWith(QString::fromUtf8(e.what()));
    }
}

} // namespace qh
