/*
 * Renders the journal's pages with prepared entries and checks the live items: what is visible,
 * what fits inside its card, and what clicks, hovers and keys do. Each test puts its own
 * HomeController in the registry, fills it, drives one or more renders and removes it again. The
 * page picks the entry to show from that controller, so entry ages and the inserts and removals
 * between renders decide what the next one displays. The privacy service and the shell are reached
 * through shared accessors, so tests set the lock state and destination they need. Steps within a
 * test build on each other and must keep their order.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "shell/shell_controller.h"
#include "features/home/home_controller.h"
#include "gallery.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "passing_screen_lock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/privacy/journal_privacy_service.h"

using namespace qh;

namespace {

// Builds an entry through Analysis::fromJson, so the fixture uses the same keys and parsing as
// stored JSON. Ages are relative to now: 3 hours is 10,800,000,000 microseconds, which needs the
// 64-bit hoursAgo. There are always two moves, even if fewer are asked for; 3 and 4 add one each,
// and larger values add no more.
std::shared_ptr<Analysis> galleryEntry(const char *id, qint64 hoursAgo, const char *title, const char *text, int moves = 2) {
    Json json{
        {"id", id},
        {"date", platform::text::isoUtc(platform::Timestamp::fromMicros(platform::now().micros() - hoursAgo * 3'600'000'000))
                     .toStdString()},
        {"title", title},
        {"entry", text},
        {"analysis", "You gave yourself a slow start and noticed how much lighter the day felt. That attention is the practice: "
                     "keep naming what steadies you, and the restless parts will have somewhere to land."},
        {"chakras",
         {{{"name", "Crown Chakra"}, {"score", 0.2}}, {{"name", "Third Eye Chakra"}, {"score", 0.35}},
          {{"name", "Throat Chakra"}, {"score", -0.3}}, {{"name", "Heart Chakra"}, {"score", 0.6}, {"explanation", "Warmth towards the people around you."}},
          {{"name", "Solar Plexus Chakra"}, {"score", -0.1}}, {{"name", "Sacral Chakra"}, {"score", 0.05}},
          {{"name", "Root Chakra"}, {"score", -0.45}}}},
        {"next_moves",
         {{{"id", "m1"}, {"text", "Take a ten-minute walk before lunch"}, {"kind", "body"}, {"effort_min", 10}, {"status", "done"}},
          {{"id", "m2"}, {"text", "Message Sam about the weekend"}, {"kind", "connect"}, {"effort_min", 5}}}},
        {"emotions", {"calm", "hopeful"}},
        {"keywords", {"morning", "tea"}},
        {"avatar_name", "Nova"}};
    // The first move is marked done and the others carry no status, which the pages treat as open.
    // Checks such as "1 of 2 done" and the lookup of m2 as the open move depend on this.
    if (moves > 2) json["next_moves"].push_back({{"id", "m3"}, {"text", "Write down three things that went well"}, {"kind", "reflect"}, {"effort_min", 5}});
    if (moves > 3) json["next_moves"].push_back({{"id", "m4"}, {"text", "Go to bed before eleven"}, {"kind", "rest"}, {"effort_min", 1}});
    return std::make_shared<Analysis>(Analysis::fromJson(json));
}

// Whether the item's box lies inside the card's, to half a pixel.
::testing::AssertionResult liesInside(const QQuickItem *item, const QQuickItem *card) {
    // A null item is reported as a failure rather than dereferenced, so callers can pass the
    // result of a lookup directly.
    if (!item || !card) return ::testing::AssertionFailure() << "missing";
    // Mapping into the card's own coordinates puts the card's corner at 0,0, so only its width and
    // height are needed for the comparison. The half pixel allows for fractional layout positions.
    const QRectF box = item->mapRectToItem(card, QRectF(0, 0, item->width(), item->height()));
    if (box.left() >= -0.5 && box.top() >= -0.5 && box.right() <= card->width() + 0.5 && box.bottom() <= card->height() + 0.5)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << item->objectName().toStdString() << " at " << box.x() << "," << box.y() << " " << box.width()
                                         << "x" << box.height() << " in a card of " << card->width() << "x" << card->height();
}

} // namespace

// One controller serves all the renders in this test, and the entry on show changes as entries are
// added and removed: first the pending e1, then e2, then the failed e0, then e9 with its four
// moves. Moving a block means checking which entry it would find.
TEST(JournalGallery, TheJournalPageWithEntriesAndOneBeingAnalysed) {
    auto &shell = DesktopShellController::ensureRegistered();
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    home->insertEntry(galleryEntry("e3", 50, "A restless Sunday", "Couldn't settle into anything today."));
    home->insertEntry(galleryEntry("e2", 3, "A quiet start",
                                   "Woke early, made tea and sat by the window for a while.\nThe street was empty.\nI watched the light come up.\n"
                                   "Nobody needed anything from me yet.\nI wrote a list and then threw it away.\nThen the day began."));
    // Set up by hand rather than with galleryEntry, because it must have no analysis, chakras or
    // moves. Its date is the current time, which puts it ahead of e2 at 3 hours and e3 at 50
    // hours.
    auto pending = std::make_shared<Analysis>();
    pending->id = "e1";
    pending->date = EntryDate::utc(platform::now());
    pending->title = QString::fromLatin1(Analysis::PendingTitle);
    pending->entry = "Thinking about the talk tomorrow.";
    home->insertEntry(pending);
    shell.go(ZqDest::journal);
    // Without a screen lock the page offers no lock it could not keep, and is not locked.
    JournalPrivacyService::to().lockNow();
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-no-screen-lock", {},
                            [&](test::QmlHarness &h) {
                                // An ASSERT inside one of these lambdas returns from that lambda
                                // only. The renders after it still run, so one broken step does
                                // not hide the results of the others.
                                h.waitForFrames(3);
                                EXPECT_FALSE(h.find<QQuickItem>("journalLockedState")->isVisible());
                                EXPECT_FALSE(h.find<QQuickItem>("journalLockButton")->isVisible());
                            });
    // Held by pointer so that its life can end halfway through the test, not at the closing brace.
    auto screenLock = std::make_unique<test::PassingScreenLock>();
    // The lock has to be asked for again: the earlier request was made with no screen lock present
    // and left the page open, as the previous render checked.
    JournalPrivacyService::to().lockNow();
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-locked", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                EXPECT_TRUE(h.find<QQuickItem>("journalLockedState")->isVisible());
                                EXPECT_EQ(h.find<QQuickItem>("journalLockButton")->property("label").toString(), "Unlock");
                            });
    // The screen lock passes: the journal opens.
    ASSERT_TRUE(test::runTask(JournalPrivacyService::to().unlockForReading()));
    // Dropped only after the unlock has succeeded, so that the unlock goes through it. The renders
    // from here on show an open journal with no screen lock present.
    screenLock.reset();
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-page", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                ASSERT_TRUE(h.find<QQuickItem>("desktopJournalView"));
                                ASSERT_TRUE(h.find<QQuickItem>("journalComposer"));
                                EXPECT_TRUE(h.find<QQuickItem>("journalAnalysingCard")->isVisible())
                                    << "the newest entry is shown, and it is being analysed";
                                // A click in the composer's empty lower lines focuses the field.
                                auto *field = h.find<QQuickItem>("journalComposerField");
                                ASSERT_TRUE(field && field->parentItem());
                                const QQuickItem *box = field->parentItem()->parentItem();  // the flickable's content, then the flickable
                                // The point is 6 px above the bottom edge of the box, well below
                                // an empty field's first line. It is mapped to scene coordinates
                                // because the click is sent to the window, not to an item.
                                const QPointF low = box->mapToScene(QPointF(box->width() / 2, box->height() - 6));
                                test::click(field->window(), low.toPoint());
                                h.waitForFrames(1);
                                // Focus must land on the field itself although the click fell on
                                // the area around it. The message prints the position so that a
                                // failure shows whether the box had the expected size.
                                EXPECT_TRUE(field->hasActiveFocus()) << "clicked " << box->height() - 6 << " px down a box of " << box->height();
                            });
    // At 1000x700 the status card's lines wrap inside it instead of running past its edge.
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-analysing-small", {{"width", 1000}, {"height", 700}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *card = h.find<QQuickItem>("journalAnalysingCard");
                                auto *line = h.find<QQuickItem>("journalAnalysingText");
                                ASSERT_TRUE(card && line && card->isVisible());
                                // The lookup is passed straight in, since the helper reports a
                                // missing title as a failure of its own.
                                EXPECT_TRUE(liesInside(h.find<QQuickItem>("journalAnalysingTitle"), card));
                                EXPECT_TRUE(liesInside(line, card));
                                // A Text item's box can fit the card while its drawn content
                                // spills over, so the box check above would not notice an
                                // unwrapped line. contentWidth measures the drawn text itself.
                                EXPECT_LE(line->property("contentWidth").toReal(), line->width() + 0.5) << "no line runs past the text's box";
                            });
    // The flag is set on the shared entry object before the next render, so the controller needs
    // no separate update and the page finds the entry already published.
    for (const auto &e : home->entries())
        if (e->id == QStringLiteral("e2")) e->isPublished = true;
    // With the pending entry gone, e2 is the newest one left and becomes the entry shown by the
    // renders below.
    home->removeEntries("e1");
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-entry", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *published = h.find<QQuickItem>("journalPublishedChip");
                                ASSERT_TRUE(published);
                                EXPECT_TRUE(published->isVisible()) << "the shown entry is on the feed";
                                EXPECT_TRUE(h.find<QQuickItem>("journalAnalysisText")->isVisible());
                                EXPECT_TRUE(h.find<QQuickItem>("journalMoveCard"));
                                EXPECT_TRUE(h.find<QQuickItem>("journalMovesHeader")->isVisible());
                                EXPECT_EQ(h.find<QQuickItem>("journalMovesDone")->property("text").toString(), "1 of 2 done");
                                // Six lines: cut at five under a fade, "Read more" opens the rest.
                                auto *text = h.find<QQuickItem>("journalEntryText");
                                auto *clip = h.find<QQuickItem>("journalEntryTextClip");
                                auto *more = h.find<QQuickItem>("journalEntryReadMore");
                                ASSERT_TRUE(text && clip && more);
                                // The entry's text has five line breaks, which make six lines only
                                // if none of them wraps. A count above six here means the text
                                // column has become narrower than the longest line.
                                EXPECT_EQ(text->property("lineCount").toInt(), 6);
                                EXPECT_TRUE(more->isVisible());
                                EXPECT_TRUE(h.find<QQuickItem>("journalEntryFade")->isVisible());
                                // The margin of 10 px makes sure a real part of the text is
                                // hidden, so that a rounding difference between the two heights
                                // cannot pass for a cut.
                                EXPECT_LT(clip->height(), text->implicitHeight() - 10);
                                test::clickItem(more);
                                // The height is polled because it need not reach its final value
                                // in the frame of the click. Opened, the clip must match the
                                // text's full height to within half a pixel, leaving no gap and no
                                // hidden line.
                                EXPECT_TRUE(test::waitUntil([&] { return std::abs(clip->height() - text->implicitHeight()) < 0.5; }));
                                EXPECT_FALSE(h.find<QQuickItem>("journalEntryFade")->isVisible());
                                // The same item is clicked to close, so it must stay present and
                                // clickable while the text is open.
                                test::clickItem(more);
                                EXPECT_TRUE(test::waitUntil([&] { return clip->height() < text->implicitHeight() - 10; })) << "Show less cuts it again";
                            });
    // A small window: the block stacks rather than squeezing the analysis beside the energy.
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-entry-small", {{"width", 1000}, {"height", 700}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *block = h.find<QQuickItem>("journalEnergyBlock");
                                auto *energy = h.find<QQuickItem>("journalEnergyColumn");
                                auto *chatButton = h.find<QQuickItem>("journalAnalysisChat");
                                auto *wave = h.find<QQuickItem>("journalEnergyWave");
                                ASSERT_TRUE(block && energy && chatButton && wave);
                                // Both boxes are mapped into the block, since rectangles from
                                // items with different parents cannot be compared directly. QRectF
                                // does not count edges that merely touch as intersecting, so the
                                // two may be adjacent.
                                const QRectF button = chatButton->mapRectToItem(block, QRectF(0, 0, chatButton->width(), chatButton->height()));
                                const QRectF column = energy->mapRectToItem(block, QRectF(0, 0, energy->width(), energy->height()));
                                EXPECT_FALSE(button.intersects(column)) << "the button sits clear of the energy column";
                                EXPECT_LE(button.right(), block->width() + 0.5);
                                // Only the right edge is tested for the button and the wave, as
                                // the narrow window squeezes the block in width.
                                EXPECT_LE(wave->mapRectToItem(block, QRectF(0, 0, wave->width(), wave->height())).right(), block->width() + 0.5)
                                    << "the wave stays inside the block";
                            });
    // Scrolls the open move's "Add to list" into view and clicks it as a person would.
    const auto openMoveWhen = [](test::QmlHarness &h) {
        h.waitForFrames(3);
        // The object name ends in the move's id, which picks out one card's button. m1 would not
        // do, as it is already done.
        auto *add = h.find<QQuickItem>("journalMoveAddToList-m2");  // open, not on the list yet
        ASSERT_TRUE(add && add->isVisible());
        auto *pane = h.find<QQuickItem>("journalEntryPane");
        auto *content = pane->property("contentItem").value<QQuickItem *>();
        // Measured in the content's coordinates, which do not change with scrolling, so the result
        // can be set as an absolute contentY. With the button's bottom at 900 in a pane 600 high,
        // below is 300 and contentY becomes 324, leaving the button 24 px above the pane's lower
        // edge.
        const qreal below = add->mapToItem(content, QPointF(0, add->height())).y() - pane->height();
        if (below > 0) pane->setProperty("contentY", below + 24);
        // The moves strip scrolls sideways: bring the card's button into it.
        auto *strip = h.find<QQuickItem>("journalMovesStrip");
        // Here the button is mapped to the strip itself, so the position already includes the
        // current scroll and the excess must be added to contentX. A right edge at 560 in a strip
        // 500 wide is 60 too far; scrolling 72 more leaves a margin of 12.
        const qreal beyond = add->mapToItem(strip, QPointF(add->width(), 0)).x() - strip->width();
        if (beyond > 0) strip->setProperty("contentX", strip->property("contentX").toReal() + beyond + 12);
        // The new scroll positions need to take effect before the click, because clickItem aims at
        // where the button is now. The frames after the click give the dialog time to open.
        h.waitForFrames(2);
        test::clickItem(add);
        h.waitForFrames(3);
    };
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-move-when", {},
                            [&](test::QmlHarness &h) {
                                openMoveWhen(h);
                                // Fetched as a plain QObject with its visibility read as a
                                // property, because Qt Quick Controls popups are not QQuickItems
                                // and a typed item lookup would not match them.
                                auto *dialog = h.find<QObject>("moveWhenDialog");
                                ASSERT_TRUE(dialog);
                                EXPECT_TRUE(dialog->property("visible").toBool()) << "a click on \"Add to list\" opens it";
                                auto *summary = h.find<QQuickItem>("move_when_summary");
                                ASSERT_TRUE(summary);
                                // Only the prefix is compared, which leaves the suggested time
                                // after it free to vary with the moment the test runs.
                                EXPECT_TRUE(summary->property("text").toString().startsWith("Reminder: "));
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-move-when-date", {},
                            [&](test::QmlHarness &h) {
                                // This render opens the dialog again from the start, since the one
                                // left open above belonged to another render. The date picker can
                                // be reached only through that dialog.
                                openMoveWhen(h);
                                auto *date = h.find<QQuickItem>("moveWhenDate");
                                ASSERT_TRUE(date);
                                test::clickItem(date);
                                h.waitForFrames(3);
                                EXPECT_TRUE(h.find<QObject>("moveWhenDatePicker")->property("visible").toBool());
                            });
    // The error card beside it grows with a long message and keeps it and its button inside.
    auto failed = galleryEntry("e0", 0, "Unable to analyze entry", "Thinking about the talk tomorrow.");
    // An age of 0 hours makes this entry newer than e2, so the page shows it. It still carries the
    // fixture's chakras and moves; the flag and the message below are what make it a failed one.
    failed->isError = true;
    failed->analysis = "The analysis could not be finished because the connection to the server was lost partway through. "
                       "Your entry is saved; try again when you are back online and it will be analysed from the start.";
    home->insertEntry(failed);
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-error-small", {{"width", 1000}, {"height", 700}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *card = h.find<QQuickItem>("journalErrorCard");
                                auto *text = h.find<QQuickItem>("journalErrorText");
                                ASSERT_TRUE(card && text && card->isVisible());
                                // More than one line proves that the message really wraps. With a
                                // single line, the two containment checks below would pass without
                                // testing whether the card grows.
                                EXPECT_GT(text->property("lineCount").toInt(), 1);
                                EXPECT_TRUE(liesInside(text, card));
                                EXPECT_TRUE(liesInside(h.find<QQuickItem>("journalRetry"), card));
                            });
    // A 1920 × 1080 window and an entry with four moves: the strip shows whole cards, none cut
    // at the pane's edge.
    home->insertEntry(galleryEntry("e9", 0, "A full morning", "Tea, the walk, then the letters.", 4));
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-entry-wide", {{"width", 1920}, {"height", 1080}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *strip = h.find<QQuickItem>("journalMovesStrip");
                                ASSERT_TRUE(strip && strip->isVisible());
                                auto *content = strip->property("contentItem").value<QQuickItem *>();
                                ASSERT_TRUE(content);
                                int seen = 0;
                                // The strip's content item can hold children other than cards, so
                                // they are filtered by object name. Renaming the card in QML would
                                // skip every child and trip the count after the loop.
                                for (QQuickItem *card : content->childItems()) {
                                    if (card->objectName() != QLatin1String("journalMoveCard")) continue;
                                    const QRectF at = card->mapRectToItem(strip, QRectF(0, 0, card->width(), card->height()));
                                    // Cards scrolled wholly out of the strip are ignored, and
                                    // those in view must be in view completely. In a strip 900
                                    // wide, a card at 900–1200 is skipped, while one at 700–1000
                                    // is counted and fails the right-edge check.
                                    if (at.right() <= 0.5 || at.left() >= strip->width() - 0.5) continue;
                                    ++seen;
                                    EXPECT_GE(at.left(), -0.5);
                                    EXPECT_LE(at.right(), strip->width() + 0.5) << "a card cut at the edge: " << at.left() << "–" << at.right()
                                                                                << " in a strip " << strip->width() << " wide";
                                }
                                // Without this the loop could find no card at all and the test
                                // would still pass.
                                EXPECT_GE(seen, 1);
                            });
    // The registry outlives the test, so the controller is taken out again and its entries do not
    // reach the next test.
    platform::Registry::instance().remove<HomeController>();
}

TEST(JournalGallery, TheEnergyWaveAndTheEntryReading) {
    auto &shell = DesktopShellController::ensureRegistered();
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    // The older entry is not the one on show, but it is needed: the wave compares the shown entry
    // with an earlier one, and the legend checked below appears because of it.
    home->insertEntry(galleryEntry("e3", 50, "A restless Sunday", "Couldn't settle into anything today."));
    home->insertEntry(galleryEntry("e2", 3, "A quiet start", "Woke early, made tea and sat by the window for a while."));
    shell.go(ZqDest::journal);
    // The lock state is not held by the controller created above, so the test opens the journal
    // itself and does not rely on how an earlier test left it.
    ASSERT_TRUE(test::runTask(JournalPrivacyService::to().unlockForReading()));
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-wave-hover", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *wave = h.find<QQuickItem>("journalEnergyWave");
                                ASSERT_TRUE(wave);
                                // The wave hands out its inner chart through a property. Row
                                // positions below are relative to the chart, not to the wave
                                // around it, so the pointer must be mapped from the chart.
                                auto *chart = wave->property("chartItem").value<QQuickItem *>();
                                ASSERT_TRUE(chart);
                                ASSERT_TRUE(chart->isVisible());
                                EXPECT_EQ(chart->property("rowCount").toInt(), 7);
                                EXPECT_DOUBLE_EQ(h.find<QQuickItem>("journalEnergyWave")->height(), 448) << "the desktop wave of 7 rows";
                                EXPECT_EQ(h.find<QQuickItem>("waveLegend")->isVisible(), true) << "the earlier entry has 7 dimensions too";
                                // Invoked by name through the meta-object, so renaming the QML
                                // function would not break the build. It spares the test from
                                // waiting for the wave to draw itself before pointing at a row.
                                QMetaObject::invokeMethod(wave, "finishDrawing");
                                // Rows are 52 high below 14: the heart is the fourth.
                                const QPointF heart = chart->mapToScene(QPointF(chart->width() / 2, 14 + 52 * 3 + 26));
                                test::move(chart->window(), heart.toPoint());
                                h.waitForFrames(3);
                                EXPECT_EQ(chart->property("hovered").toInt(), 3);
                                auto *card = h.find<QQuickItem>("waveExplanationCard");
                                ASSERT_TRUE(card);
                                EXPECT_TRUE(card->isVisible());
                                // Among the fixture's chakras only the heart has an explanation,
                                // so this text also confirms that the pointer hit the intended
                                // row.
                                EXPECT_EQ(h.find<QQuickItem>("waveExplanationText")->property("text").toString(),
                                          "Warmth towards the people around you.");
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "EntryReadingGallery.qml"), "journal-entry-reading", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                ASSERT_TRUE(h.find<QQuickItem>("detailAnalysis"));
                                EXPECT_TRUE(h.find<QQuickItem>("detailAnalysisCard")->isVisible());
                                EXPECT_TRUE(h.find<QQuickItem>("detailAnalysisInnerSpace")->isVisible());
                                auto *wave = h.find<QQuickItem>("inlineEnergyWave");
                                ASSERT_TRUE(wave && wave->isVisible()) << "seven dimensions: the wave sits in the text";
                                QMetaObject::invokeMethod(wave, "finishDrawing");
                                auto *chart = wave->property("chartItem").value<QQuickItem *>();
                                auto *edit = h.find<QQuickItem>("detailAnalysisEdit");
                                auto *ld = h.find<QQuickItem>("detailAnalysisActions");
                                ASSERT_TRUE(edit);
                                EXPECT_TRUE(edit->isVisible()) << edit->width() << " " << edit->height();
                                // The heart row of the compact wave, tapped: its card opens below the wave.
                                const double rowHeight = std::max(10.0, (chart->height() - 10 - 12) / 7);
                                const QPointF heart = chart->mapToScene(QPointF(chart->width() / 2, 10 + rowHeight * 3.5));
                                test::click(chart->window(), heart.toPoint());
                                h.waitForFrames(3);
                                auto *card = h.find<QQuickItem>("chakraDetailCard");
                                ASSERT_TRUE(card);
                                EXPECT_TRUE(card->isVisible());
                                EXPECT_EQ(h.find<QQuickItem>("chakraDetailName")->property("text").toString(), "Heart Chakra");
                                // The fixture's 0.6 is shown with a sign and two decimals.
                                EXPECT_EQ(h.find<QQuickItem>("chakraDetailScore")->property("text").toString(), "+0.60");
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "EntryReadingGallery.qml"), "journal-inner-space", {},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(3);
                                auto *button = h.find<QQuickItem>("detailAnalysisInnerSpace");
                                ASSERT_TRUE(button);
                                test::clickItem(button);
                                h.waitForFrames(3);
                                // Nobody is signed in here: no request, the still-learning texts.
                                for (int i = 0; i < 50 && h.find<QQuickItem>("innerUniverseLoading") &&
                                                h.find<QQuickItem>("innerUniverseLoading")->isVisible(); ++i)
                                    h.waitForFrames(1);
                                // The wait above ends after 50 frames at the latest and looks the
                                // loading item up anew each time, as it may vanish in between. If
                                // loading never finishes, these checks fail instead of the test
                                // hanging.
                                auto *subtitle = h.find<QQuickItem>("innerUniverseSubtitle");
                                ASSERT_TRUE(subtitle);
                                EXPECT_EQ(subtitle->property("text").toString(), "Pulled live from your entries");
                                EXPECT_TRUE(h.find<QQuickItem>("innerUniverseMetric"));
                                auto *vector = h.find<QQuickItem>("innerUniverseStateVector");
                                ASSERT_TRUE(vector);
                                // Requires more than 154 px, that is 22 for each of the seven
                                // rows, so a collapsed or shortened list does not pass.
                                EXPECT_GT(vector->height(), 7 * 22) << "the entry's seven dimensions are listed";
                            });
    platform::Registry::instance().remove<HomeController>();
}

TEST(JournalGallery, TheReadingsMovesAndItsTourSteps) {
    DesktopShellController::ensureRegistered();
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    home->insertEntry(galleryEntry("e2", 3, "A quiet start", "Woke early, made tea and sat by the window for a while."));
    ASSERT_TRUE(test::runTask(JournalPrivacyService::to().unlockForReading()));
    // Both the section and the page are needed on screen before the cards can be judged, so this
    // scrolls the reading down to the moves first.
    const auto showMoves = [](test::QmlHarness &h) {
        h.waitForFrames(3);
        auto *moves = h.find<QQuickItem>("detailAnalysisMoves");
        ASSERT_TRUE(moves && moves->isVisible());
        auto *page = h.find<QQuickItem>("detailAnalysisPage");
        // The section's top is taken in content coordinates and becomes the scroll position less
        // 80 px. A section at 1200 gives a contentY of 1120, so its title shows a little below the
        // top edge.
        page->setProperty("contentY", moves->mapToItem(page->property("contentItem").value<QQuickItem *>(), QPointF()).y() - 80);
        h.waitForFrames(3);
    };
    test::renderGalleryBoth(test::testQmlPage("shell", "EntryReadingGallery.qml"), "journal-reading-moves", {},
                            [&](test::QmlHarness &h) {
                                showMoves(h);
                                EXPECT_EQ(h.find<QQuickItem>("detailAnalysisMovesTitle")->property("text").toString(), "Next moves");
                                EXPECT_EQ(h.find<QQuickItem>("detailAnalysisMadePill")->isVisible(), true);
                                // The two cards differ because of the fixture: m1 is done and
                                // shows the message for a made move, while m2 has no status and
                                // still offers its button.
                                EXPECT_TRUE(h.find<QQuickItem>("moveMadeMessage")) << "the made move's card";
                                EXPECT_TRUE(h.find<QQuickItem>("moveDidIt")) << "the open move's card";
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "EntryReadingGallery.qml"), "journal-reading-tour-card", {{"tour", true}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(4);
                                auto *bubble = h.find<QQuickItem>("journalTourText");
                                ASSERT_TRUE(bubble && bubble->isVisible()) << "the tour starts at the analysis card";
                                EXPECT_TRUE(bubble->property("text").toString().startsWith("Our AI interprets"));
                                // Clicking the highlighted target is what moves the tour on. The
                                // text is looked up again afterwards, so the check does not depend
                                // on the bubble surviving the change of step.
                                test::clickItem(h.find<QQuickItem>("journalTourTarget"));
                                h.waitForFrames(4);
                                EXPECT_TRUE(h.find<QQuickItem>("journalTourText")->property("text").toString().startsWith("Every entry also comes back"))
                                    << "then the moves";
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "EntryReadingGallery.qml"), "journal-reading-tour-assistant", {{"tour", true}},
                            [&](test::QmlHarness &h) {
                                h.waitForFrames(4);
                                // This render starts the tour over, so it takes two clicks to
                                // reach the third step: from the analysis card to the moves, then
                                // from the moves to the assistant. The target is looked up for
                                // each click because it changes with the step.
                                test::clickItem(h.find<QQuickItem>("journalTourTarget"));
                                h.waitForFrames(4);
                                test::clickItem(h.find<QQuickItem>("journalTourTarget"));
                                h.waitForFrames(4);
                                // The last step is drawn by the assistant button and not by the
                                // page, so the page's own tour layer must be gone or two dimmed
                                // layers would overlap.
                                EXPECT_FALSE(h.find<QQuickItem>("detailAnalysisTourHost")->isVisible());
                                auto *dim = h.find<QQuickItem>("floatingAIAssistantTourDim");
                                ASSERT_TRUE(dim);
                                EXPECT_TRUE(dim->isVisible()) << "the assistant button draws the last step";
                            });
    platform::Registry::instance().remove<HomeController>();
}

// The entry's picture, opened full screen by the keyboard alone: Close holds the keyboard,
// + and - zoom, Escape closes and gives the keyboard back to the opener.
TEST(JournalGallery, TheFullScreenPictureByTheKeyboard) {
    // This pointer is declared before the harness and so is destroyed after it. The controller
    // therefore stays alive until the loaded page is gone, even though the registry lets go of it
    // first.
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    auto entry = galleryEntry("e2", 3, "A quiet start", "Woke early, made tea and sat by the window for a while.");
    // An entry needs a picture for the opener to have something to open. The checks read only
    // focus, scale and the open state, so they do not depend on the image loading.
    entry->picture = QStringLiteral("qrc:/missing-picture.png");
    home->insertEntry(entry);
    test::QmlHarness h;
    ASSERT_NE(h.load(test::testQmlPage("shell", "EntryReadingGallery.qml")), nullptr) << h.errors().join('\n').toStdString();
    h.waitForFrames(3);
    auto *opener = h.find<QQuickItem>("detailAnalysisOpenPicture");
    auto *viewer = h.find<QQuickItem>("detailAnalysisFullscreen");
    auto *picture = h.find<QQuickItem>("detailAnalysisBigPicture");
    ASSERT_TRUE(opener && viewer && picture);
    // Focus is set directly so that Return reaches the opener without a mouse click, and so that
    // there is a known item for focus to return to at the end.
    opener->forceActiveFocus();
    test::keyClick(h.window(), Qt::Key_Return);
    h.waitForFrames(2);
    ASSERT_TRUE(viewer->property("open").toBool());
    EXPECT_TRUE(h.find<QQuickItem>("detailAnalysisClosePicture")->hasActiveFocus());
    test::keyClick(h.window(), Qt::Key_Plus);
    // Each key press multiplies or divides the scale by 1.1. One plus and two minuses give 1.1,
    // then 1, then about 0.909, which also shows that zooming out may go below the starting size.
    // The tolerance absorbs floating-point error.
    EXPECT_NEAR(picture->scale(), 1.1, 1e-9);
    test::keyClick(h.window(), Qt::Key_Minus);
    test::keyClick(h.window(), Qt::Key_Minus);
    EXPECT_NEAR(picture->scale(), 1 / 1.1, 1e-9);
    test::keyClick(h.window(), Qt::Key_Escape);
    h.waitForFrames(2);
    EXPECT_FALSE(viewer->property("open").toBool());
    EXPECT_TRUE(opener->hasActiveFocus()) << "the keyboard goes back to the opener";
    platform::Registry::instance().remove<HomeController>();
}

TEST(JournalGallery, TheEntryMenuWithItsEditAndDeleteDialogs) {
    auto &shell = DesktopShellController::ensureRegistered();
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    home->insertEntry(galleryEntry("e2", 3, "A quiet start", "Woke early, made tea and sat by the window for a while."));
    shell.go(ZqDest::journal);
    ASSERT_TRUE(test::runTask(JournalPrivacyService::to().unlockForReading()));
    // Each render below begins with the menu closed, so each one calls this first. The frames
    // before the click let the page settle, and those after it let the menu open before one of its
    // items is clicked.
    const auto openMenu = [](test::QmlHarness &h) {
        h.waitForFrames(3);
        auto *button = h.find<QQuickItem>("journalEntryMenuButton");
        ASSERT_TRUE(button && button->isVisible());
        test::clickItem(button);
        h.waitForFrames(3);
    };
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-entry-menu", {},
                            [&](test::QmlHarness &h) {
                                openMenu(h);
                                EXPECT_TRUE(h.find<QObject>("journalEntryMenu")->property("visible").toBool());
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-edit-entry", {},
                            [&](test::QmlHarness &h) {
                                openMenu(h);
                                test::clickItem(h.find<QQuickItem>("journalEntryMenuEdit"));
                                h.waitForFrames(3);
                                EXPECT_TRUE(h.find<QObject>("editEntryDialog")->property("visible").toBool());
                                // The field must start with the entry's own text, so that saving
                                // without a change would not lose it.
                                EXPECT_EQ(h.find<QObject>("editEntryField")->property("text").toString(),
                                          "Woke early, made tea and sat by the window for a while.");
                            });
    test::renderGalleryBoth(test::testQmlPage("shell", "ShellGallery.qml"), "journal-delete-entry", {},
                            [&](test::QmlHarness &h) {
                                openMenu(h);
                                test::clickItem(h.find<QQuickItem>("journalEntryMenuDelete"));
                                h.waitForFrames(3);
                                // The test stops at the open dialog and never presses the confirm
                                // button, so e2 stays in the controller.
                                EXPECT_TRUE(h.find<QObject>("deleteEntryDialog")->property("visible").toBool());
                                EXPECT_TRUE(h.find<QQuickItem>("deleteEntryConfirm")->isVisible());
                            });
    platform::Registry::instance().remove<HomeController>();
}
