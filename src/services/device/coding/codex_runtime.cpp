#include "services/device/coding/codex_runtime.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <qcoroprocess.h>
#include "platform/net/download.h"
#include "platform/prefs/prefs.h"

namespace qh {

namespace {
const QString EnabledKey = QStringLiteral("zq_coding_agent_enabled");
const QString ModelKey = QStringLiteral("zq_coding_agent_model");
const QString DefaultModel = QStringLiteral("deepseek/deepseek-v4.1-flash");

// The first regular file named "codex" under the folder.
std::optional<QString> programUnder(const QString &folder) {
    QDirIterator it(folder, {QStringLiteral("codex")}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isExecutable()) return path;
    }
    return std::nullopt;
}

QString sizeText(qint64 bytes) { return QString::number(qRound64(double(bytes) / 1048576.0)) + QStringLiteral(" MB"); }

qint64 bytesUnder(const QString &folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(0, it.fileInfo().size());
    }
    return total;
}
} // namespace

CodexRuntime &CodexRuntime::instance() {
    static CodexRuntime runtime;
    return runtime;
}

QString CodexRuntime::rootFolder() const { return QDir::homePath() + QStringLiteral("/.quarnhold/codex-cli"); }

std::optional<QString> CodexRuntime::pinnedProgram() const {
    const QString folder = rootFolder() + QLatin1Char('/') + QLatin1String(PinnedVersion);
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    return programUnder(folder);
}

QCoro::Task<std::optional<QString>> CodexRuntime::locate() {
    if (const auto pinned = pinnedProgram()) co_return pinned;
    const QString found = QStandardPaths::findExecutable(QString::fromUtf8("codex"));
    if (found.isEmpty()) co_return std::nullopt;
    co_return found;
}

bool CodexRuntime::enabled() const { return platform::prefs::Prefs::instance().getBool(EnabledKey, false); }

QString CodexRuntime::model() const {
    const QString m = platform::prefs::Prefs::instance().getString(ModelKey, QString()).trimmed();
    return m.isEmpty() || m == QLatin1String("auto") ? DefaultModel : m;
}

QCoro::Task<CodingAgentState> CodexRuntime::state() {
    if (!enabled()) co_return CodingAgentState::Off;
    if (_installing) co_return CodingAgentState::Installing;
    auto locating = locate();
    if (co_await std::move(locating)) co_return CodingAgentState::Ready;
    if (_lastError) co_return CodingAgentState::Failed;
    co_return CodingAgentState::NotInstalled;
}

QCoro::Task<qint64> CodexRuntime::installedBytes() { co_return bytesUnder(rootFolder()); }

QCoro::Task<> CodexRuntime::setEnabled(bool on, Progress progress) {
    platform::prefs::Prefs::instance().setBool(EnabledKey, on);
    _lastError.reset();
    announce();
    if (!on) co_return;
    auto locating = locate();
    const std::optional<QString> found = co_await std::move(locating);
    if (found) co_return;
    auto installing = install(std::move(progress));
    co_await std::move(installing);
}

QString CodexRuntime::packageUrl() {
    QString registry = qEnvironmentVariable("QUARNHOLD_NPM_REGISTRY");
    if (registry.isEmpty()) registry = QString::fromUtf8("https://registry.npmjs.org");
    while (registry.endsWith(QLatin1Char('/'))) registry.chop(1);
    const QString arch = QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QString::fromUtf8("arm64") : QString::fromUtf8("x64");
    const QString version = QString::fromLatin1(PinnedVersion);
    return registry + QString::fromUtf8("/@openai/codex/-/codex-") + version + QString::fromUtf8("-linux-") + arch + QString::fromUtf8(".tgz");
}

QCoro::Task<bool> CodexRuntime::install(Progress progress) {
    if (_installing) co_return false;
    const auto say = [&](const QString &text) {
        if (progress) progress(text);
    };
    _installing = true;
    _lastError.reset();
    announce();
    const QString root = rootFolder();
    const QString staging = root + QString::fromUtf8("/.staging");
    const QString version = root + QLatin1Char('/') + QLatin1String(PinnedVersion);
    std::optional<QString> error;
    try {
        QDir(staging).removeRecursively();
        QDir().mkpath(staging + QString::fromUtf8("/unpacked"));
        say(QString::fromUtf8("Downloading the coding agent…"));
        auto request = platform::net::Request::of(QByteArray("GET", 3), QUrl(packageUrl()));
        request.timeout = std::chrono::minutes(20);
        const QString archive = staging + QString::fromUtf8("/package.tgz");
        auto downloading = platform::net::download(std::move(request), archive);
        const platform::net::Response response = co_await std::move(downloading);
        if (response.status < 200 || response.status >= 300 || !QFileInfo::exists(archive))
            throw std::runtime_error("the download failed (" + std::to_string(response.status) + ")");
        say(QString::fromUtf8("Unpacking…"));
        QProcess tar;
        auto coro = qCoro(tar);
        const QStringList tarArguments{QString::fromUtf8("-xzf"), archive, QString::fromUtf8("-C"), staging + QString::fromUtf8("/unpacked")};
        const QString tarProgram = QString::fromUtf8("tar");
        auto starting = coro.start(tarProgram, tarArguments);
        const bool started = co_await std::move(starting);
        if (started) {
            auto finishing = coro.waitForFinished(std::chrono::minutes(10));
            co_await std::move(finishing);
        }
        if (!started || tar.state() != QProcess::NotRunning || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
            tar.kill();
            throw std::runtime_error("could not unpack it: " + QString::fromUtf8(tar.readAllStandardError()).trimmed().toStdString());
        }
        QDir(version).removeRecursively();
        if (!QDir().rename(staging + QString::fromUtf8("/unpacked"), version)) throw std::runtime_error("could not put it in place");
        QDirIterator files(version, {QString::fromUtf8("codex")}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        }
        if (!pinnedProgram()) throw std::runtime_error("the download finished but no program was found in it");
        qint64 freed = 0;
        for (const QFileInfo &old : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (old.fileName() == QLatin1String(PinnedVersion) || old.fileName().startsWith(QLatin1Char('.'))) continue;
            freed += bytesUnder(old.absoluteFilePath());
            QDir(old.absoluteFilePath()).removeRecursively();
        }
        if (freed > 0) say(QString::fromUtf8("Cleaned up ") + sizeText(freed) + QString::fromUtf8(" from the old copy."));
        say(QString::fromUtf8("Ready."));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    QDir(staging).removeRecursively();
    _lastError = error;
    _installing = false;
    announce();
    co_return !error;
}

QString CodexRuntime::codexHome() const { return QDir::homePath() + QStringLiteral("/.quarnhold/codex"); }

void CodexRuntime::writeConfig(int port) {
    QDir().mkpath(codexHome());
    QSaveFile file(codexHome() + QStringLiteral("/config.toml"));
    if (!file.open(QIODevice::WriteOnly)) return;
    QString text;
    text += QStringLiteral("model = \"%1\"\n").arg(model());
    text += QStringLiteral("model_provider = \"quarnhold\"\n\n[model_providers.quarnhold]\nname = \"Quarnhold\"\n"
                           "base_url = \"http://127.0.0.1:%1/v1\"\nenv_key = \"QUARNHOLD_CODING_TOKEN\"\n"
                           "wire_api = \"responses\"\n")
                .arg(port);
    file.write(text.toUtf8());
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
