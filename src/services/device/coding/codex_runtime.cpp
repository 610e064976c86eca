#include "services/device/coding/codex_runtime.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>
#include <stdexcept>
#include "core/quarnhold_paths.h"
#include "platform/crypto/signature.h"
#include "platform/json.h"
#include "platform/net/download.h"
#include "platform/prefs/prefs.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/tool_run.h"
#include "services/device/files/user_path.h"

#ifndef QH_CODEX_REGISTRY
#define QH_CODEX_REGISTRY ""
#endif
#ifndef QH_CODEX_ARCHIVE_SHA256
#define QH_CODEX_ARCHIVE_SHA256 ""
#endif

namespace qh {

namespace {
const QString EnabledKey = QStringLiteral("zq_coding_agent_enabled");
const QString ModelKey = QStringLiteral("zq_coding_agent_model");

class InstallFailed : public std::runtime_error {
public:
    explicit InstallFailed(const QString &why) : std::runtime_error(why.toStdString()) {}
};

qint64 bytesUnder(const QString &folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(0, it.fileInfo().size());
    }
    return total;
}

QString tomlString(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
} // namespace

CodexRuntime::ArchiveSource CodexRuntime::builtInArchiveSource() {
    return ArchiveSource{QString::fromUtf8(QH_CODEX_REGISTRY), QString::fromUtf8(QH_CODEX_ARCHIVE_SHA256)};
}

CodexRuntime &CodexRuntime::instance() {
    static CodexRuntime runtime;
    return runtime;
}

QString CodexRuntime::_home() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QDir::currentPath();
}

QString CodexRuntime::_suffixForHost() {
    const QString arch = QSysInfo::currentCpuArchitecture().toLower();
    const bool arm = arch.contains(QLatin1String("arm")) || arch.contains(QLatin1String("aarch64"));
    return arm ? QStringLiteral("linux-arm64") : QStringLiteral("linux-x64");
}

QString CodexRuntime::_tripleForSuffix(const QString &suffix) {
    if (suffix == QLatin1String("darwin-arm64")) return QStringLiteral("aarch64-apple-darwin");
    if (suffix == QLatin1String("darwin-x64")) return QStringLiteral("x86_64-apple-darwin");
    if (suffix == QLatin1String("linux-arm64")) return QStringLiteral("aarch64-unknown-linux-musl");
    if (suffix == QLatin1String("linux-x64")) return QStringLiteral("x86_64-unknown-linux-musl");
    return {};
}

QString CodexRuntime::rootFolder() const { return _home() + QStringLiteral("/.quarnhold/codex-cli"); }
QString CodexRuntime::codexHome() const { return _home() + QStringLiteral("/.quarnhold/codex"); }
QString CodexRuntime::versionFolder() const { return rootFolder() + QLatin1Char('/') + QLatin1String(PinnedVersion); }
QString CodexRuntime::stagingFolder() const {
    return rootFolder() + QStringLiteral("/.staging-") + QLatin1String(PinnedVersion);
}

QCoro::Task<std::optional<QString>> CodexRuntime::_which() {
    auto resolving = UserPath::value();
    const QString path = co_await std::move(resolving);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path);
    auto running = runTool(QStringLiteral("which"), {QStringLiteral("codex")}, std::chrono::seconds(15), env);
    const ToolRun run = co_await std::move(running);
    if (!run.ok()) co_return std::nullopt;
    for (const QString &line : QString::fromUtf8(run.out).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) co_return trimmed;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CodexRuntime::locate() {
    const QString triple = _tripleForSuffix(_suffixForHost());
    if (!triple.isEmpty()) {
        const QString pinned = versionFolder() + QStringLiteral("/vendor/") + triple + QStringLiteral("/bin/codex");
        if (QFileInfo::exists(pinned)) co_return pinned;
    }
    auto finding = _which();
    co_return co_await std::move(finding);
}

QCoro::Task<bool> CodexRuntime::isInstalled() {
    auto locating = locate();
    const std::optional<QString> found = co_await std::move(locating);
    co_return found.has_value();
}

bool CodexRuntime::enabled() const { return platform::prefs::Prefs::instance().getBool(EnabledKey, false); }

QString CodexRuntime::model() const {
    const QString m = platform::prefs::Prefs::instance().getString(ModelKey, QString()).trimmed();
    if (!m.isEmpty() && m != QLatin1String("auto")) return m;
    // "auto" lets the model proxy use its endpoint's own model: name that one where it is known here.
    if (const QString env = qEnvironmentVariable("QUARNHOLD_MODEL").trimmed(); !env.isEmpty()) return env;
    if (!qEnvironmentVariableIsEmpty("QUARNHOLD_SERVER_ORIGIN")) return kServersModel;
    QFile file(QuarnholdPaths::endpointSettings().value(0));
    if (file.open(QIODevice::ReadOnly)) {
        const Json settings = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (settings.is_object() && settings.contains("model") && settings["model"].is_string())
            if (const QString named = QString::fromStdString(settings["model"].get<std::string>()).trimmed(); !named.isEmpty())
                return named;
    }
    return kServersModel;
}

std::optional<QString> CodexRuntime::_versionIn(const QString &answer) {
    static const QRegularExpression version(QStringLiteral("\\b(\\d+\\.\\d+(?:\\.\\d+)?(?:[-+][0-9A-Za-z.-]+)?)\\b"));
    const QRegularExpressionMatch match = version.match(answer);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QCoro::Task<std::optional<QString>> CodexRuntime::installedVersion() {
    auto locating = locate();
    const std::optional<QString> program = co_await std::move(locating);
    if (!program) co_return std::nullopt;
    auto asking = runTool(*program, {QStringLiteral("--version")}, std::chrono::seconds(15));
    const ToolRun run = co_await std::move(asking);
    if (!run.ok()) co_return std::nullopt;
    co_return _versionIn(QString::fromUtf8(run.out));
}

QString CodexRuntime::requestedModel() const {
    const QString m = platform::prefs::Prefs::instance().getString(ModelKey, QString()).trimmed();
    return m.isEmpty() ? QStringLiteral("auto") : m;
}

QCoro::Task<CodingAgentState> CodexRuntime::state() {
    if (!enabled()) co_return CodingAgentState::Off;
    if (_installing) co_return CodingAgentState::Installing;
    auto checking = isInstalled();
    const bool installed = co_await std::move(checking);
    // An install may have begun while the folder was looked at.
    if (_installing) co_return CodingAgentState::Installing;
    if (installed) co_return CodingAgentState::Ready;
    if (_lastError) co_return CodingAgentState::Failed;
    // Nothing downloads it here: after a restart it is not "on, not downloaded yet" but still
    // waiting for the person to install the program, which the failure says.
    if (packageUrl().isEmpty()) {
        _lastError = kNotDownloadable;
        co_return CodingAgentState::Failed;
    }
    co_return CodingAgentState::NotInstalled;
}

QCoro::Task<qint64> CodexRuntime::installedBytes() { co_return bytesUnder(rootFolder()); }

QCoro::Task<> CodexRuntime::setEnabled(bool on, Progress progress) {
    platform::prefs::Prefs::instance().setBool(EnabledKey, on);
    _lastError.reset();
    announce();
    if (!on) co_return;
    auto checking = isInstalled();
    if (co_await std::move(checking)) co_return;
    auto installing = install(std::move(progress));
    co_await std::move(installing);
}

QString CodexRuntime::packageUrl() const {
    QString registry = _source.registry.trimmed();
    if (registry.isEmpty()) return {};
    while (registry.endsWith(QLatin1Char('/'))) registry.chop(1);
    return registry + QStringLiteral("/@openai/codex/-/codex-") + QLatin1String(PinnedVersion) + QLatin1Char('-') +
           _suffixForHost() + QStringLiteral(".tgz");
}

QCoro::Task<> CodexRuntime::_installSteps(const Progress &say) {
    say(QStringLiteral("Downloading the coding agent…"));
    const QString staging = stagingFolder();
    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    const QString url = packageUrl();
    if (url.isEmpty()) throw InstallFailed(kNotDownloadable);
    auto request = platform::net::Request::of(QByteArray("GET"), QUrl(url));
    request.timeout = std::chrono::seconds(1200);
    const QString archive = staging + QStringLiteral("/pkg.tgz");
    auto downloading = platform::net::download(std::move(request), archive);
    const platform::net::Response response = co_await std::move(downloading);
    const QString failedDownload = QStringLiteral("the download failed (%1)").arg(response.status);
    if (response.status != 200 || !QFileInfo::exists(archive)) throw InstallFailed(failedDownload);
    const std::optional<QString> digest = platform::crypto::sha256OfFile(archive);
    if (_source.sha256.trimmed().isEmpty() || !digest || digest->compare(_source.sha256.trimmed(), Qt::CaseInsensitive) != 0)
        throw InstallFailed(failedDownload);

    say(QStringLiteral("Unpacking…"));
    auto unpacking = runTool(QStringLiteral("tar"), {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), staging},
                             std::chrono::seconds(600));
    const ToolRun tar = co_await std::move(unpacking);
    if (!tar.ok()) throw InstallFailed(QStringLiteral("could not unpack it: ") + QString::fromUtf8(tar.err).trimmed());
    QFile::remove(archive);

    const QString package = staging + QStringLiteral("/package");
    const QString moving = QFileInfo(package).isDir() ? package : staging;
    QDir(versionFolder()).removeRecursively();
    QDir().mkpath(rootFolder());
    if (!QDir().rename(moving, versionFolder())) throw InstallFailed(QStringLiteral("could not put it in place"));
    QDir(staging).removeRecursively();

    const QString bin = versionFolder() + QStringLiteral("/vendor/") + _tripleForSuffix(_suffixForHost()) + QStringLiteral("/bin");
    if (QFileInfo(bin).isDir()) {
        QDirIterator files(bin, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        }
    }
    auto checking = isInstalled();
    if (!co_await std::move(checking)) throw InstallFailed(QStringLiteral("the download finished but no program was found in it"));

    try {
        auto sweeping = CodexJanitor::instance().sweep(false);
        const CleanupReport report = co_await std::move(sweeping);
        if (report.bytesFreed >= 1)
            say(QStringLiteral("Cleaned up ") + report.freedHuman() + QStringLiteral(" from the old copy."));
    } catch (const std::exception &) {
    }
    say(QStringLiteral("Ready."));
}

QCoro::Task<bool> CodexRuntime::install(Progress progress) {
    if (_installing) co_return false;
    const Progress say = [progress](const QString &text) {
        if (progress) progress(text);
    };
    _installing = true;
    _lastError.reset();
    announce();
    std::optional<QString> error;
    try {
        auto steps = _installSteps(say);
        co_await std::move(steps);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (error) {
        qDebug().noquote() << "[codex] install failed:" << *error;
        QDir(stagingFolder()).removeRecursively();
    }
    _lastError = error;
    _installing = false;
    announce();
    co_return !error;
}

QString CodexRuntime::_configModel(const QString &model) {
    // The id goes into a TOML string: anything that could end the string or the line stays out.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:/@+-]+$"));
    return plain.match(model).hasMatch() ? model : QStringLiteral("auto");
}

QString CodexRuntime::_configText(const QString &model, int port) {
    const QStringList lines{
        QStringLiteral("# Written by Quarnhold. Your own Codex config in ~/.codex is not touched."),
        QStringLiteral("#"),
        QStringLiteral("# The port below belongs to a loopback bridge inside the Quarnhold desktop app"),
        QStringLiteral("# and CHANGES EVERY LAUNCH. Editing this file by hand will not survive."),
        QStringLiteral("model = ") + tomlString(_configModel(model)),
        QStringLiteral("model_provider = ") + tomlString(QStringLiteral("quarnhold")),
        QString(),
        QStringLiteral("[model_providers.quarnhold]"),
        QStringLiteral("name = ") + tomlString(QStringLiteral("Quarnhold")),
        QStringLiteral("base_url = ") + tomlString(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/v1")),
        QStringLiteral("wire_api = ") + tomlString(QStringLiteral("responses")),
        QStringLiteral("requires_openai_auth = false"),
        QStringLiteral("env_key = ") + tomlString(QStringLiteral("QUARNHOLD_CODING_TOKEN")),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CodexRuntime::writeConfig(int port) {
    QDir().mkpath(codexHome());
    QSaveFile file(codexHome() + QStringLiteral("/config.toml"));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(_configText(requestedModel(), port).toUtf8());
    file.commit();
}

void CodexRuntime::announce() {
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners)
        if (listener) listener();
}

platform::Subscription CodexRuntime::listenChanges(std::function<void()> listener) {
    const int id = ++_nextListener;
    _listeners.append({id, std::move(listener)});
    return platform::Subscription([this, id] {
        _listeners.removeIf([id](const auto &entry) { return entry.first == id; });
    });
}

} // namespace qh
