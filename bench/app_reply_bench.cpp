// A typed message to the first word of the reply on screen (`reply_path.h`) in the whole app, as
// a returning person has it: the application started as `quarnhold` starts it (its window, its
// services, the product server on this computer) in a copy of a used home, its agent page shown,
// the turn sent through the page's controller. Beside `reply_path_bench` (the agent page alone on
// a fresh home) it shows what the rest of the app adds to each turn.
//
//     xvfb-run -a build/release/bin/app_reply_bench --home <a used home> [benchmark flags]
//
// The home is one the newcomer walk kept (`QH_WALK_KEEP_HOME`) or `bench/startup.py` made;
// run in a session bus, as the app is.
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include "app/app_entry.h"
#include "shell/workspace/desktop_first_frames.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "native/main_window.h"
#include "platform/channels/messenger.h"
#include "platform/os/session_bus.h"
#include "platform/registry/registry.h"
#include "reply_path.h"
#include "server_bench.h"

using namespace qh;
using namespace qh::bench::reply;

namespace {

QQuickWindow *g_window = nullptr;

void typedMessageToFirstWordInTheApp(benchmark::State &state) {
    auto controller = platform::Registry::instance().tryFind<SearchAgentController>();
    if (!controller || !g_window) {
        state.SkipWithError("the app has no agent controller or window");
        return;
    }
    typedMessagesToFirstWord(state, *controller, *g_window);
}
BENCHMARK(typedMessageToFirstWordInTheApp)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// The home's copy, with the folders the app reads pointed into it, before the application exists.
bool useCopyOf(const QString &source, const QTemporaryDir &copy) {
    std::error_code error;
    std::filesystem::copy(source.toStdString(), copy.path().toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error) {
        std::fprintf(stderr, "cannot copy %s: %s\n", qPrintable(source), error.message().c_str());
        return false;
    }
    const QString home = copy.path();
    // A runtime folder of its own, so no other running copy's single-instance socket or bus is met.
    QDir().mkpath(home + "/.run");
    ::chmod(qPrintable(home + "/.run"), 0700);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/.run").toUtf8());
    return true;
}

// Takes "--home DIR" out of the arguments.
QString homeArgument(int &argc, char **argv) {
    QString home;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return home;
}

} // namespace

int main(int argc, char **argv) {
    const QString source = homeArgument(argc, argv);
    if (source.isEmpty() || !QDir(source).exists()) {
        std::fprintf(stderr, "usage: app_reply_bench --home <a used home> [benchmark flags]\n");
        return 2;
    }
    QTemporaryDir copy;
    if (!copy.isValid() || !useCopyOf(source, copy)) return 1;
    bench::LoopbackEndpoint endpoint{endpointRoutes};
    qputenv("QUARNHOLD_MODEL_BASE_URL", endpoint.baseUrl().toUtf8());
    qputenv("QUARNHOLD_MODEL", "bench-model");
    qunsetenv("QUARNHOLD_MODEL_API_KEY");
    qunsetenv("QUARNHOLD_SERVER_ORIGIN");

    // As `quarnhold` starts: the bus named before Qt's first use of it, the application's names
    // (its folders follow them), the native end of the channels, the engine.
    platform::os::SessionBus::keepFromAutolaunching();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quarnhold"));
    loadGraphicsDriverAhead();
    platform::channels::Messenger nativeEnd;
    platform::channels::Messenger messenger;
    messenger.pairWith(nativeEnd);
    MainWindow shell(nativeEnd);
    QQmlApplicationEngine engine;
    if (!runApp(engine, messenger)) return 1;
    shell.attach(engine);
    g_window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));

    // The returning person's workspace with its first page, then the agent's page, and a few
    // seconds for what a start does after its first page.
    processUntil([] { return DesktopFirstFrames::instance().pageMade(); }, 60'000);
    if (!DesktopFirstFrames::instance().pageMade()) {
        std::fprintf(stderr, "the home never showed the workspace: is it a signed-in home?\n");
        return 1;
    }
    DesktopShellController::to().go(ZqDest::agent);
    processUntil([] { return false; }, 3'000);

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
