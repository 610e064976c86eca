/*
 * Checks the sheet in which a person describes a pending attachment, first alone over a presenter
 * and then opened from the composer. Attachments live in the source as variant maps; the sheet
 * reads its title and name from one of them, and a saved note goes back into the same map under
 * "description". That write comes only after the sheet has closed, so events must be drained
 * between the tap on save and the look at the source.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "features/agent_chat/composer/search_agent_input_presenter.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

TEST(AttachmentNoteSheetView, SavesTheNoteAfterClosingAndCutsItAt120) {
    // Source, presenter and harness are declared in this order because each is used through a
    // pointer by the next, and locals are destroyed in reverse.
    SearchAgentInputSource source;
    // The type decides the wording of the sheet's title, and the name shown comes from
    // original_filename inside the metadata.
    source.setPendingAttachments({QVariantMap{{"type", "video"}, {"url", "https://f.example/v.mp4"},
                                              {"metadata", QVariantMap{{"original_filename", "intro.mp4"}}}}});
    SearchAgentInputPresenter presenter;
    presenter.setSource(&source);
    test::QmlHarness h;
    QObject *root = h.load("AttachmentNoteSheet.qml", {{"presenter", QVariant::fromValue(&presenter)}, {"index", 0}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QObject>("note_title")->property("text").toString(), "Describe this video");
    EXPECT_EQ(h.find<QObject>("note_name")->property("text").toString(), "intro.mp4");
    auto *field = h.find<QQuickItem>("note_field");
    EXPECT_EQ(field->property("placeholderText").toString(), "e.g. my intro clip — use the first 5 seconds");
    // The text is set from code, not typed, so the limit has to hold for that too: of 130
    // characters, 120 stay.
    field->setProperty("text", QString(130, u'x'));
    EXPECT_EQ(field->property("text").toString().size(), 120);
    // The spaces at both ends are there to be trimmed; the saved note is expected without them.
    field->setProperty("text", "  first five seconds ");
    test::clickItem(h.find<QQuickItem>("note_save"));
    EXPECT_FALSE(SearchAgentInputPresenter::hasNote(source.pendingAttachments()[0].toMap()));  // not before the sheet closed
    test::drainEvents();
    EXPECT_EQ(source.pendingAttachments()[0].toMap()["description"].toString(), "first five seconds");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A tap on a pending attachment's tile opens its note sheet; the saved note marks the tile.
TEST(AttachmentNoteSheetView, TheComposersTileOpensTheSheet) {
    SearchAgentInputSource source;
    // This attachment has no metadata, so the name in the sheet comes from its title.
    source.setPendingAttachments({QVariantMap{{"type", "audio"}, {"url", "https://f.example/voice.m4a"}, {"title", "voice.m4a"}}});
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentInput.qml", {{"source", QVariant::fromValue(&source)}, {"width", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(800, 600);
    // Before the tap the sheet's contents don't exist at all, so finding the title later shows
    // that the tap made them.
    EXPECT_EQ(h.find<QObject>("note_title"), nullptr);
    test::clickItem(h.find<QQuickItem>("attachment_open_note_0"));
    test::drainEvents();
    auto *title = h.find<QObject>("note_title");
    ASSERT_NE(title, nullptr) << "the tile opens the sheet";
    EXPECT_EQ(title->property("text").toString(), "Describe this audio");
    EXPECT_EQ(h.find<QObject>("note_name")->property("text").toString(), "voice.m4a");
    h.find<QQuickItem>("note_field")->setProperty("text", "under the intro");
    test::clickItem(h.find<QQuickItem>("note_save"));
    test::drainEvents();
    EXPECT_EQ(source.pendingAttachments()[0].toMap()["description"].toString(), "under the intro");
    // The popup object may outlive its closing, so its visible property is read rather than its
    // absence expected.
    EXPECT_FALSE(h.find<QObject>("attachment_note_popup")->property("visible").toBool());
    EXPECT_EQ(h.find<QObject>("attachment_note_label_0")->property("text").toString(), "Note added \u2193");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
