/*
 * Checks the dictation button and the listening bar, first as fixed looks from DictationStyle and
 * then as live views in a probe scene that receives a DictationToggle. The toggle runs on a
 * scripted speech engine and is driven by method name; the views are expected to follow its
 * listening state. The last test destroys the toggle while the views still exist.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QQuickItem>

#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "widgets/dictation_style.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "../services/speech/scripted_speech_engine.h"

using namespace qh;

namespace {

// A target that reads as empty text, reports -1 as its position and drops whatever is written, so
// the toggle can run without a text field.
std::shared_ptr<DictationTarget> nowhere() {
    return DictationTarget::of([] { return QString(); }, [] { return -1; }, [](const QString &, int) {});
}

} // namespace

TEST(DictationStyle, IdleAndListeningLooks) {
    EXPECT_EQ(DictationStyle::accessibleLabel(true), "Stop dictation");
    EXPECT_EQ(DictationStyle::accessibleLabel(false), "Dictate with voice");
    EXPECT_EQ(DictationStyle::buttonGlyph(true), DictationStyle::stopGlyph());
    EXPECT_EQ(DictationStyle::buttonGlyph(false), DictationStyle::microphoneGlyph());
    // Fill and border are the same red at different strengths: alpha 1F is 31 of 255, about 12%,
    // and 61 is 97 of 255, about 38%.
    EXPECT_EQ(DictationStyle::buttonFill(true).rgba(), 0x1FFF6B6Bu);
    EXPECT_EQ(DictationStyle::buttonBorder(true).rgba(), 0x61FF6B6Bu);
    // Only the alpha matters when idle: at 0 no fill is seen, whatever the other channels hold.
    EXPECT_EQ(DictationStyle::buttonFill(false).alpha(), 0);
    EXPECT_EQ(DictationStyle::glyphColor(true, true).rgba(), 0xFFFF6B6Bu);
    // When idle, the second argument chooses the colour: opaque grey for true, white at about 70%
    // for false.
    EXPECT_EQ(DictationStyle::glyphColor(false, true).rgba(), 0xFF6B6B6Bu);
    EXPECT_EQ(DictationStyle::glyphColor(false, false).rgba(), 0xB3FFFFFFu);
    EXPECT_EQ(DictationStyle::listeningText(), QString::fromUtf8("Listening — speak, then tap stop"));
}

TEST(DictationViews, ButtonAndBarFollowTheToggle) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);

    // Declared before the harness, so it outlives the views that refer to it.
    DictationToggle toggle{nowhere(), {}, nullptr, std::make_shared<test::ScriptedSpeechEngine>()};
    test::QmlHarness h;
    QObject *root = h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/DictationProbe.qml",
                           {{"toggle", QVariant::fromValue<QObject *>(&toggle)}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *button = h.find<QQuickItem>("dictationMicButton");
    auto *bar = h.find<QQuickItem>("dictationListeningBar");
    EXPECT_EQ(button->width(), 40) << "default diameter";
    EXPECT_FALSE(bar->isVisible());
    // Being invisible is not enough: the bar must also ask for no height, or a layout using its
    // implicit size would keep an empty strip.
    EXPECT_EQ(bar->implicitHeight(), 0);

    // Called by name through Qt's meta-object system, which needs the method to be a slot or
    // invokable. Listening may start after the call returns, hence the wait.
    QMetaObject::invokeMethod(&toggle, "requestToggle");
    ASSERT_TRUE(test::waitUntil([&] { return toggle.listening(); }));
    EXPECT_EQ(button->property("listening").toBool(), true);
    // The glyph is the shared stroke icon at 19, which paints what the button gives it.
    auto *glyph = h.find<QQuickItem>("dictationMicGlyph");
    EXPECT_EQ(glyph->width(), 19);
    auto *paint = glyph->findChild<QQuickItem *>("zqIconPaint");
    ASSERT_NE(paint, nullptr) << "drawn by ZqIcon";
    EXPECT_EQ(paint->property("outline").toString(), DictationStyle::stopGlyph());
    EXPECT_EQ(paint->property("color").value<QColor>().rgba(), DictationStyle::glyphColor(true, true).rgba());
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(h.savePng("dictation-listening.png"));

    QMetaObject::invokeMethod(&toggle, "requestStop");
    ASSERT_TRUE(test::waitUntil([&] { return !toggle.listening(); }));
    EXPECT_FALSE(bar->isVisible());
    // This is the item found while listening, so the outline must have changed in place.
    EXPECT_EQ(paint->property("outline").toString(), DictationStyle::microphoneGlyph());
    platform::Registry::instance().remove<AppThemeService>({}, true);
}

TEST(DictationViews, AToggleThatGoesBeforeTheViewsLeavesThemQuietAndIdle) {
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    auto theme = std::make_shared<AppThemeService>(box);
    platform::Registry::instance().remove<AppThemeService>({}, true);
    platform::Registry::instance().put(theme);

    // Created on the heap so that it can be destroyed while the harness and its views are still
    // alive.
    auto *toggle = new DictationToggle{nowhere(), {}, nullptr, std::make_shared<test::ScriptedSpeechEngine>()};
    test::QmlHarness h;
    QObject *root = h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/widgets/qml/DictationProbe.qml",
                           {{"toggle", QVariant::fromValue<QObject *>(toggle)}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    QMetaObject::invokeMethod(toggle, "requestToggle");
    ASSERT_TRUE(test::waitUntil([&] { return toggle->listening(); }));
    auto *bar = h.find<QQuickItem>("dictationListeningBar");
    EXPECT_TRUE(bar->isVisible());

    // Deleted while still listening, when the button and the bar both show its state.
    delete toggle;
    // Gives work queued by the deletion a chance to run, so that late complaints from the views
    // land in the error list before it is read.
    test::drainEvents();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    // With no toggle left the views must fall back to idle and not keep the last state they saw.
    EXPECT_FALSE(h.find<QQuickItem>("dictationMicButton")->property("listening").toBool());
    EXPECT_FALSE(bar->isVisible());
    platform::Registry::instance().remove<AppThemeService>({}, true);
}
