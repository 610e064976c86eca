#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "base/config/logging_service.h"
#include "message_capture.h"
#include "platform/log/output.h"

namespace {
Q_LOGGING_CATEGORY(storagePrefsLog, "StoragePrefs")

// Puts the normal output back after the test, whatever it asserted.
struct RestoreOutput {
    ~RestoreOutput() { qh::platform::log::restoreDebugOutput(); }
};
} // namespace

TEST(LoggingService, AfterInitializeDebugLinesAndNamedLoggersAreDroppedWhilePlainPrintIsWritten) {
    qh::test::MessageCapture before;  // the handler that was there before start-up
    RestoreOutput restore;
    qDebug() << "early line";
    ASSERT_EQ(before.texts(), QStringList{"early line"});

    qh::LoggingService::initialize();
    qh::LoggingService::initialize();  // a second call must not chain the handler onto itself
    qh::test::StdoutCapture out;
    qDebug() << "[MAIN] debug line";
    qCDebug(storagePrefsLog) << "named debug";
    qCWarning(storagePrefsLog) << "named warning";
    qh::platform::log::print(QStringLiteral("plain line"));
    qWarning() << "a real warning";
    const QString printed = out.finish();

    EXPECT_EQ(printed, QStringLiteral("plain line\n"));
    // Only the default category's warning goes on to the handler from before, once.
    EXPECT_EQ(before.texts(), (QStringList{"early line", "a real warning"}));
}
