/*
 * Checks the sheet that lets a user edit the prompt of failed media and generate again. show()
 * puts a sheet object in a navigator modal and suspends its caller; a click on Generate in the
 * view closes the modal, passes the prompt to the callback and lets the caller go on. The tests
 * drive the real QML with clicks, and drain the event loop after each one because the work
 * continues in coroutines.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/agent_chat/turn/sheets/media_regenerate_sheet.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// Kinds other than music and video, the empty one included, fall back to the image icon.
// sendable() yields the trimmed prompt, or nothing when only whitespace is left.
TEST(MediaRegenerateSheet, IconAccentAndWhatGenerateSends) {
    for (const auto &[kind, icon] : {std::pair{"music", "music_note_rounded"}, {"video", "videocam_rounded"},
                                     {"image", "image_rounded"}, {"unknown", "image_rounded"}, {"", "image_rounded"}})
        EXPECT_EQ(MediaRegenerateSheet::iconFor(QString::fromUtf8(kind)), icon) << kind;
    EXPECT_EQ(MediaRegenerateSheet::accentFor(1), "#D4789C");
    EXPECT_EQ(MediaRegenerateSheet::accentFor(2), "#D4944A");
    EXPECT_EQ(MediaRegenerateSheet::accentFor(0), "#4A9BD9");
    EXPECT_EQ(MediaRegenerateSheet::sendable(QStringLiteral("  a red kite \n")), "a red kite");
    EXPECT_FALSE(MediaRegenerateSheet::sendable(QStringLiteral(" \n\t")));
}

// The sheet opens over the window with the failed prompt; a blank prompt keeps it open and
// sends nothing; Generate closes it first and then hands over the trimmed prompt; Cancel sends
// nothing.
TEST(MediaRegenerateSheet, GenerateClosesTheSheetThenHandsOverTheTrimmedPrompt) {
    // The registry and navigator are locals made current through setInstance, so the global
    // pointer must be cleared before they go out of scope.
    platform::Registry registry;
    platform::Navigator navigator(registry);
    platform::Navigator::setInstance(&navigator);

    QStringList sent;
    // Starts at -1 so that a callback that never ran can't pass for one that ran with no modal
    // open.
    int openWhenSent = -1;
    bool closed = false;
    // The lambda must stay alive until its coroutine ends, since the coroutine reaches sent,
    // navigator and closed through it. closed turns true only once the show() task has finished.
    auto showTask = [&]() -> QCoro::Task<> {
        auto showing = MediaRegenerateSheet::show(QStringLiteral("a kite"), QStringLiteral("image"), [&](QString text) {
            sent << text;
            openWhenSent = navigator.modals().count();
        });
        co_await std::move(showing);
        closed = true;
    };
    platform::fireAndForget(showTask(), "test");
    // Lets the coroutine run up to the point where the modal is open and waiting.
    test::drainEvents();
    ASSERT_EQ(navigator.modals().count(), 1);
    const platform::Modal *modal = navigator.modals().find(navigator.modals().topId());
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->kind, platform::Modal::Kind::Sheet);
    EXPECT_EQ(modal->source.toString(), MediaRegenerateSheet::kViewUrl);
    auto *sheet = qobject_cast<MediaRegenerateSheet *>(modal->properties.value("sheet").value<QObject *>());
    ASSERT_TRUE(sheet);

    test::QmlHarness h;
    // The test loads the view itself and binds it to the very sheet the modal carries, so clicks
    // here act on the pending show() call.
    QObject *view = h.load("MediaRegenerateSheetView.qml", {{"sheet", QVariant::fromValue<QObject *>(sheet)}, {"width", 520}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    QObject *field = h.find("mediaRegeneratePrompt");
    EXPECT_EQ(field->property("text").toString(), "a kite");
    EXPECT_EQ(h.find("mediaRegenerateIcon")->property("name").toString(), "image_rounded");

    field->setProperty("text", QStringLiteral("   "));
    test::clickItem(h.find<QQuickItem>("mediaRegenerateGenerate"));
    test::drainEvents();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(navigator.modals().count(), 1);

    field->setProperty("text", QStringLiteral("  a kite at dusk "));
    test::clickItem(h.find<QQuickItem>("mediaRegenerateGenerate"));
    test::drainEvents();
    EXPECT_EQ(sent, QStringList{"a kite at dusk"});
    // No modal was open when the callback ran, which proves that closing came first.
    EXPECT_EQ(openWhenSent, 0);
    EXPECT_TRUE(closed);
    // Another drain before the errors are read gives leftover bindings the chance to run after the
    // sheet has closed.
    test::drainEvents();
    EXPECT_TRUE(h.errors().isEmpty()) << "the closing view reads no freed sheet: " << h.errors().join('\n').toStdString();
    platform::Navigator::setInstance(nullptr);
}

TEST(MediaRegenerateSheet, CancelSendsNothing) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    platform::Navigator::setInstance(&navigator);
    bool called = false;
    // This sheet is built directly and no modal is opened, so Cancel is tested on its callback
    // alone.
    MediaRegenerateSheet sheet(QStringLiteral("a song"), QStringLiteral("music"), [&](QString) { called = true; });
    test::QmlHarness h;
    ASSERT_NE(h.load("MediaRegenerateSheetView.qml", {{"sheet", QVariant::fromValue<QObject *>(&sheet)}, {"width", 520}}), nullptr)
        << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find("mediaRegenerateIcon")->property("name").toString(), "music_note_rounded");
    test::clickItem(h.find<QQuickItem>("mediaRegenerateCancel"));
    test::drainEvents();
    EXPECT_FALSE(called);
    platform::Navigator::setInstance(nullptr);
}

} // namespace
