/*
 * Tests the switch that quiets debug output, and the two ways of writing that go with it. While
 * silenced, a message handler drops debug lines and the app's own categories and hands the rest to
 * the handler installed before it. print writes to standard output without passing through that
 * handler, so silencing does not touch it. MessageCapture stands in as the earlier handler and
 * StdoutCapture collects the printed text.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "message_capture.h"
#include "platform/log/output.h"

using namespace qh::platform;
using qh::test::MessageCapture;
using qh::test::StdoutCapture;

namespace {
Q_LOGGING_CATEGORY(lcApp, "quarnhold.tray")
Q_LOGGING_CATEGORY(lcQt, "qt.network.ssl")

// Restores the handler even when an expectation fails midway.
struct Silenced {
    Silenced() { log::silenceDebugOutput(); }
    ~Silenced() { log::restoreDebugOutput(); }
};
} // namespace

TEST(DebugOutput, SilencedDropsDebugAndOwnCategoriesWhilePrintAndWarningsGetThrough) {
    // Must come before Silenced, so that it is the handler that surviving messages are passed to
    // and that is put back afterwards.
    MessageCapture sink;
    StdoutCapture out;
    {
        Silenced silenced;
        log::silenceDebugOutput();  // a second call must not chain the handler onto itself
        qDebug() << "debug line";
        log::debugLine("[tray]") << "tagged";
        qCDebug(lcApp) << "category debug";
        qCInfo(lcApp) << "category info";
        qCWarning(lcApp) << "category warning";
        qCDebug(lcQt) << "qt debug";
        qWarning() << "plain warning";
        qCWarning(lcQt) << "qt warning";
        log::print(QStringLiteral("[tray] plain print é — ✓"));
        EXPECT_TRUE(log::isDebugOutputSilenced());
    }
    EXPECT_EQ(out.finish(), QStringLiteral("[tray] plain print é — ✓\n"));
    // The warning from quarnhold.tray is missing on purpose: an own category is dropped even at
    // warning level. The printed line is absent too, as it went to standard output.
    EXPECT_EQ(sink.texts(), (QStringList{"plain warning", "qt warning"}));

    // Restored once, after two calls: debug lines reach the earlier handler again.
    EXPECT_FALSE(log::isDebugOutputSilenced());
    qDebug() << "after";
    EXPECT_EQ(sink.texts().last(), QStringLiteral("after"));
}

TEST(DebugOutput, DebugLineStartsWithTheTagAndDoesNotQuoteText) {
    MessageCapture sink;
    log::debugLine("[tray]") << "menu rebuilt with" << 3 << QStringLiteral("items");
    // Asserted, not just expected, because the lines below index the first message.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].type, QtDebugMsg);
    // QDebug would normally put quotes around a QString, so the bare word items shows that quoting
    // is off. The spaces between the parts are added by the stream.
    EXPECT_EQ(sink.messages[0].text, QStringLiteral("[tray] menu rebuilt with 3 items"));
}

// Debug is dropped for every category listed, and a fatal message is kept even for an own one. In
// between the category decides: default, qml, js, a null name and names under "qt." are kept,
// others are dropped. The "qtx" row shows that the dot matters, since starting with "qt" is not
// enough.
TEST(DebugOutput, DropRule) {
    struct Case {
        QtMsgType type;
        const char *category;
        bool dropped;
    };
    const Case cases[] = {
        {QtDebugMsg, "default", true},       {QtInfoMsg, "default", false},
        {QtWarningMsg, "default", false},    {QtCriticalMsg, "default", false},
        {QtDebugMsg, "qt.qpa.xcb", true},    {QtWarningMsg, "qt.qpa.xcb", false},
        {QtDebugMsg, "qml", true},           {QtWarningMsg, "qml", false},
        {QtWarningMsg, "js", false},         {QtInfoMsg, "quarnhold.net", true},
        {QtWarningMsg, "quarnhold.net", true}, {QtCriticalMsg, "tray", true},
        {QtWarningMsg, "qtx", true},         {QtFatalMsg, "quarnhold.net", false},
        {QtWarningMsg, nullptr, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(log::isDroppedWhenSilenced(c.type, c.category), c.dropped)
            << "type " << c.type << " category " << (c.category ? c.category : "(null)");
    }
}
