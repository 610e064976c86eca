// GoogleTest main owning the application object on the offscreen platform. Every test runs
// with its own temporary HOME and data folders.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <gtest/gtest.h>
#include <memory>

#include "run_task.h"
#include "temp_home.h"
#include "platform/keychain/secret_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh::test {

namespace {
class PerTestHome : public ::testing::EmptyTestEventListener {
    std::unique_ptr<TempHome> _home;
    void OnTestStart(const ::testing::TestInfo &) override { _home = std::make_unique<TempHome>(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        drainEvents();
        platform::Clock::setCurrent(nullptr);
        // Process-wide stores remember the folder of the test that opened them.
        platform::prefs::Prefs::resetInstance();
        platform::prefs::KvBox::resetInstance();
        platform::keychain::SecretStore::setCurrent(nullptr);
        platform::Navigator::setInstance(nullptr);
        platform::Registry::instance().clear();
        _home.reset();
    }
};
} // namespace

} // namespace qh::test

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The software renderer draws the same pixels on every machine, GPU or not. Chosen before
    // anything can make a window: the scene graph takes its backend once, at the first window
    // of the process, and a test that makes its own window before a QML harness would otherwise
    // leave the rest of the process on OpenGL, whose contexts fail now and then under load.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto app = std::make_unique<QApplication>(argc, argv);
    // The scene graph settles that choice at its first use, unguarded: a picture decoded on the
    // image loader's thread while the first window is being made can find it half settled and
    // take the OpenGL default. A window made and dropped here settles it on this thread first.
    { QQuickWindow settle; }
    // One media plugin registry for every test process of the build: with a fresh HOME each
    // process would otherwise scan all media plugins again (hundreds of libraries, one of them
    // bringing its own OpenMP runtime into the scanner).
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../gst-registry.bin")));
    QCoreApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("Quarnhold"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qh::test::PerTestHome);
    const int result = RUN_ALL_TESTS();
    // A test of what the application's end does runs in a process that asks for it: the
    // application goes, with what Qt keeps until then, before the process leaves.
    if (!qEnvironmentVariableIsEmpty("QH_TEST_END_APPLICATION")) app.reset();
    // The verdict is in: leave without the libraries' exit handlers. The media stack's audio
    // library can abort in its own exit handler after every test has passed.
    std::fflush(nullptr);
    std::_Exit(result);
}
