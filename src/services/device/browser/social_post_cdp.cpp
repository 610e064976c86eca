// Short DevTools scripts run by the product's Node with our small runtime module: used for the
// posting browser's cookies and pages, and for every routine step on the agent browser.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/time/clock.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// Counts from a successful start. A step still running after it is killed and answered with the
// time-exceeded text.
constexpr auto kStepLimit = 45s;

// decode() converts lazily, on the assignment to text, so hasError() means something only after
// that line. Stateless makes a sequence cut off at the end an error instead of a remainder kept
// for a next call.
QString strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("the step's output is not valid UTF-8");
    return text;
}

// QSaveFile writes to a temporary file and renames it on commit, so a Node process reading the
// path never meets a half-written script, and a failed write leaves the previous file in place.
void writeWhole(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("could not write " + path).toStdString());
}

Json failure(const QString &error) { return Json{{"ok", false}, {"error", error.toStdString()}}; }
} // namespace

QString SocialPostBrowser::_missingNodeText(const QString &subject) {
    return subject + QStringLiteral(" needs the Node.js that comes with Quarnhold, and it is missing from this install. "
                                    "Reinstall Quarnhold from ") +
           QUrl(EnvConfig::websiteOrigin()).host() + QStringLiteral("/download, then try again.");
}

// Parameters are taken by value because the coroutine still uses them after it has been suspended.
// A std::exception raised while preparing or running the step becomes an answer with ok false, so
// callers read the result rather than catch.
QCoro::Task<Json> SocialPostBrowser::_runCdp(QString cdpUrl, QString script, std::optional<Json> input) {
    // A lookup that throws is treated like one that finds nothing: node stays empty and the
    // missing-Node text is returned.
    std::optional<QString> node;
    try {
        auto finding = _nodeProgram ? _nodeProgram() : NodeRuntime::node();
        node = co_await std::move(finding);
    } catch (...) {
    }
    if (!node) co_return failure(_missingNodeText(QStringLiteral("This step")));

    // Declared outside the try so that the removal at the end also runs after a failure. It stays
    // empty when the folder could not be made.
    QString scriptPath;
    Json answer;
    try {
        const QString folder = QuarnholdPaths::root() + QStringLiteral("/social-post");
        if (!QDir().mkpath(folder)) throw std::runtime_error(("could not make " + folder).toStdString());
        const QString runtimePath = folder + QStringLiteral("/cdp_runtime.mjs");
        // The microsecond stamp gives each step its own script file, while the runtime beside it
        // is shared.
        scriptPath = folder + QStringLiteral("/step-") + QString::number(platform::Clock::current().now().micros()) +
                     QStringLiteral(".js");

        // The embedded module is read once and kept in _runtimeSource; later steps compare the
        // file on disk with that copy.
        if (!_runtimeSource) {
            QFile asset(QStringLiteral(":/assets/social_post/cdp_runtime.mjs"));
            if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error("the DevTools runtime is missing from the app");
            _runtimeSource = QString::fromUtf8(asset.readAll());
        }
        const QByteArray runtime = _runtimeSource->toUtf8();
        QFile current(runtimePath);
        // Rewritten only when it differs: after an update, or when someone changed it.
        if (!current.open(QIODevice::ReadOnly) || current.readAll() != runtime) {
            // The reading handle is released first, because on some systems an open file cannot be
            // replaced by the rename. After a failed open this does nothing.
            current.close();
            writeWhole(runtimePath, runtime);
        }
        writeWhole(scriptPath, script.toUtf8());

        QStringList arguments{runtimePath, cdpUrl, scriptPath};
        // The flag and the later write both depend on input being set, so a JSON null passed as
        // input is still sent.
        if (input) arguments << QStringLiteral("--stdin");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        auto preparing = NodeRuntime::environment();
        const QHash<QString, QString> extra = co_await std::move(preparing);
        for (auto it = extra.begin(); it != extra.end(); ++it) environment.insert(it.key(), it.value());
        // The agent browser is reached only through the app's relay, which wants its token.
        environment.remove(QStringLiteral("QUARNHOLD_DEVTOOLS_TOKEN"));
        const std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
        // An empty relay address is excluded first, otherwise an empty cdpUrl would compare equal
        // and be given the token.
        if (!chrome->relayAddress().isEmpty() && cdpUrl == chrome->relayAddress())
            environment.insert(QStringLiteral("QUARNHOLD_DEVTOOLS_TOKEN"), QString::fromLatin1(chrome->relayToken()));
        process.setProcessEnvironment(environment);
        auto coro = qCoro(process);
        const bool started = co_await platform::startProcess(process, *node, arguments);
        if (!started) throw std::runtime_error(process.errorString().toStdString());
        if (input) process.write(QByteArray::fromStdString(input->dump()));
        // Closed with or without input: the end of the stream tells a reader that nothing more
        // comes. Bytes already queued are still delivered.
        process.closeWriteChannel();
        co_await coro.waitForFinished(kStepLimit);
        int exitCode = 0;
        // The state, not the result of the wait, decides whether time ran out. -1 is kept for that
        // case; a crash becomes 1, so it is not reported as a timeout.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
            exitCode = -1;
        } else {
            exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
        }
        const QString out = strictUtf8(process.readAllStandardOutput());
        const QString err = strictUtf8(process.readAllStandardError());

        // The last line that starts with a brace wins, leading blanks ignored. With the lines
        // {"a":1}, done, {"b":2} the answer is {"b":2}, so a step may log before it answers. The
        // exit code matters only when no such line exists.
        QString jsonLine;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            qsizetype first = 0;
            while (first < line.size() && line.at(first).isSpace()) ++first;
            if (line.mid(first).startsWith(QLatin1Char('{'))) jsonLine = line;
        }
        if (jsonLine.isEmpty()) {
            const QString firstLine = err.trimmed().section(QLatin1Char('\n'), 0, 0);
            if (exitCode == -1) answer = failure(QStringLiteral("The step exceeded its time and was stopped."));
            else answer = failure(QStringLiteral("The step failed to run") +
                                  (firstLine.isEmpty() ? QString() : QStringLiteral(": ") + firstLine));
        } else {
            Json printed;
            try {
                printed = Json::parse(jsonLine.toStdString());
            } catch (const std::exception &e) {
                throw std::runtime_error(std::string("the step's answer is not JSON: ") + e.what());
            }
            // This ok says that the step printed JSON. Whether the step reached its goal is told
            // inside the printed value.
            answer = Json{{"ok", true}, {"result", Json{{"structuredContent", printed}}}};
        }
    } catch (const std::exception &e) {
        answer = failure(QStringLiteral("Could not run the step in Chrome: ") + QString::fromUtf8(e.what()));
    }
    if (!scriptPath.isEmpty()) QFile::remove(scriptPath);
    co_return answer;
}

} // namespace qh
