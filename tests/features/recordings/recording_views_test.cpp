/*
 * Loads single recording views from QML with hand-made properties and checks what they show, draw
 * and call. Each test first asserts that the root item loaded, printing the harness's errors if
 * not, and then reaches inner items by name. Those names are therefore a contract with the QML:
 * changing one there breaks the lookup here.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "qml_harness.h"
#include "run_task.h"
#include <QJSValue>
#include <QQmlEngine>

using namespace qh::test;

namespace {

// An absent item gives a readable text instead of a null dereference, so the failing comparison
// shows what went wrong.
QString textOf(QmlHarness &h, const QString &name) {
    QObject *o = h.findObject(name);
    return o ? o->property("value").toString() : QStringLiteral("<missing>");
}

} // namespace

TEST(RecordingViews, TheHeartRateCardShowsWhatTheSummaryHolds) {
    QmlHarness h;
    // Mixes the kinds of empty value: a null minimum and a zero maximum both show a dash, zero
    // energy hides its item, and the average 72.5 is rounded up to 73.
    const QVariantMap partial{{"avgHeartRate", 72.5}, {"minHeartRate", QVariant()}, {"maxHeartRate", 0.0},
                              {"activeEnergyKcal", 0.0}, {"sampleCount", 3}, {"hrTimeline", QVariantList{QVariantList{0, 70}}}};
    auto *card = qobject_cast<QQuickItem *>(
        h.load("features/recordings/HrGraph.qml", {{"width", 400}, {"summary", partial}}));
    ASSERT_TRUE(card) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(textOf(h, "hrAvg"), "73");
    EXPECT_EQ(textOf(h, "hrMin"), "—");
    EXPECT_EQ(textOf(h, "hrMax"), "—");
    EXPECT_FALSE(h.find<QQuickItem>("hrSparkline")->isVisible()) << "one point draws no curve";
    EXPECT_FALSE(h.find<QQuickItem>("hrEnergy")->isVisible());

    // Clearing the summary on the live card must both hide it and take its height to zero, so that
    // it leaves no gap.
    card->setProperty("summary", QVariant());
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->implicitHeight(), 0);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(RecordingViews, TheRecordingStageDrawsItsRingsWithoutAController) {
    QmlHarness h;
    auto *stage = qobject_cast<QQuickItem *>(
        h.load("features/recordings/RecordingStage.qml", {{"width", 800}, {"height", 700}}));
    ASSERT_TRUE(stage) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.findObject("recordingStageElapsed")->property("text").toString(), "00:00");
    // The picture is grabbed only after some frames have been drawn.
    ASSERT_TRUE(h.waitForFrames(3));
    const QImage shot = h.grab();
    // Black at the corners; the accent's rings and disc lift the middle above it.
    EXPECT_EQ(qGray(shot.pixel(1, 1)), 0);
    // Samples 100 pixels, every third one from x = 250 to 547, along a row a third of the way
    // down. More than three must be brighter than grey level 20.
    int lit = 0;
    for (int x = 250; x < 550; x += 3) lit += qGray(shot.pixel(x, shot.height() / 3)) > 20;
    EXPECT_GT(lit, 3);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Return in the rename field saves, as the Save button does.
TEST(RecordingViews, ReturnInTheRenameFieldSavesTheName) {
    QmlHarness h;
    // A plain script object serves as the controller. Its renameRecording stores "id|title" in an
    // array, which the test reads back as proof of the call.
    QJSValue controller = h.engine().evaluate(
        "({ renamed: [], playingId: '', uploadingIds: [], segmentsPlaceholder: function() { return '' },"
        "   rollupOf: function() { return 'none' }, segmentRows: function() { return [] },"
        "   renameRecording: function(id, title) { this.renamed.push(id + '|' + title) } })");
    ASSERT_FALSE(controller.isError()) << controller.toString().toStdString();
    auto *tile = qobject_cast<QQuickItem *>(h.load(
        "features/recordings/RecordingTile.qml",
        {{"width", 600}, {"recordingId", "r1"}, {"title", "Walk"}, {"metaText", ""}, {"sourceIcon", "mic"}, {"playable", false},
         {"hasAudio", false}, {"dayKey", "2026-12-01"}, {"biometrics", QVariant()}, {"controller", QVariant::fromValue(controller)}}));
    ASSERT_TRUE(tile) << h.errors().join('\n').toStdString();
    QObject *dialog = h.findObject("recordingRenameDialog");
    ASSERT_TRUE(dialog);
    // The dialog is held as a bare QObject, so its open method is called by name.
    QMetaObject::invokeMethod(dialog, "open");
    auto *field = h.find<QQuickItem>("recordingRenameField");
    ASSERT_TRUE(field);
    field->setProperty("text", "Morning walk");
    // What the field does on Return or Enter.
    ASSERT_TRUE(QMetaObject::invokeMethod(field, "accepted"));
    // Lets pending events run before the saved name and the closed dialog are checked.
    drainEvents();
    EXPECT_EQ(controller.property("renamed").property(0).toString(), "r1|Morning walk");
    EXPECT_FALSE(dialog->property("opened").toBool()) << "saved, the dialog closes";
}
