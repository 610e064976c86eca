#include "services/device/coding/codex_runtime.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace qh {

CodexRuntime &CodexRuntime::instance() {
    static CodexRuntime runtime;
    return runtime;
}

QCoro::Task<std::optional<QString>> CodexRuntime::locate() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("codex"));
    if (found.isEmpty()) co_return std::nullopt;
    co_return found;
}

QString CodexRuntime::codexHome() const { return QDir::homePath() + QStringLiteral("/.quarnhold/codex"); }

void CodexRuntime::writeConfig(int port) {
    QDir().mkpath(codexHome());
    QSaveFile file(codexHome() + QStringLiteral("/config.toml"));
    if (!file.open(QIODevice::WriteOnly)) return;
    QString text;
    if (!_model.isEmpty()) text += QStringLiteral("model = \"%1\"\n").arg(_model);
    text += QStringLiteral("model_provider = \"quarnhold\"\n\n[model_providers.quarnhold]\nname = \"Quarnhold\"\n"
                           "base_url = \"http://127.0.0.1:%1/v1\"\nenv_key = \"QUARNHOLD_CODING_TOKEN\"\n"
                           "wire_api = \"responses\"\n")
                .arg(port);
    file.write(text.toUtf8());
    file.commit();
}

platform::Subscription CodexRuntime::listenChanges(std::function<void()> listener) {
    _listener = std::move(listener);
    return platform::Subscription([this] { _listener = nullptr; });
}

} // namespace qh
