/*
 * Tests the chat composer in two layers: the presenter directly, then the QML field wired to it.
 * The source holds the shared state (text, attachments, turn and upload flags) and emits the
 * requests that a controller would serve; the presenter reads that state and decides which
 * buttons, hints and key actions apply. The tests set state on the source, act through the
 * presenter or the window, and count the signals that come out. Timed behaviour runs on a manual
 * clock, so delays are stepped exactly.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QUrl>

#include "features/agent_chat/composer/search_agent_input_presenter.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// Every emission of one signal, its arguments as variants (QtTest is not linked).
template <class Sender, class... Args>
struct Calls {
    QList<QVariantList> calls;
    Calls(Sender *sender, void (Sender::*signal)(Args...)) {
        // The connection holds a pointer to this recorder, so a recorder must not be moved and has
        // to be alive whenever the signal fires. Each emission adds one list, an empty one for a
        // signal without arguments, so size() counts emissions.
        QObject::connect(sender, signal, sender, [this](Args... a) { calls.append(QVariantList{QVariant::fromValue(a)...}); });
    }
    qsizetype size() const { return calls.size(); }
    const QVariantList &operator[](qsizetype i) const { return calls[i]; }
};

// sendEvent delivers synchronously, so a test can check the effect as soon as this returns. The
// text is passed separately because a text field inserts the event's text, not its key code.
void keyTo(QWindow *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}
void typeInto(QWindow *w, const QString &text) {
    // Qt's codes for the letters A to Z equal their capital characters, so 'h' is sent as Key_H
    // with the text "h".
    for (QChar c : text) keyTo(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// The given type replaces one in extra, while a url in extra is kept; the default url just fills
// the gap.
QVariantMap attachmentOf(const char *type, QVariantMap extra = {}) {
    extra.insert("type", type);
    if (!extra.contains("url")) extra.insert("url", "https://files.example/a");
    return extra;
}

// A composer presenter over a source, as a created view would hold them.
struct Composer {
    // The source is declared before the presenter that points to it, so it is built first and
    // destroyed last.
    SearchAgentInputSource source;
    SearchAgentInputPresenter presenter;
    Calls<SearchAgentInputSource, const QString &, const QVariantList &> submits{&source, &SearchAgentInputSource::submitRequested};
    Calls<SearchAgentInputPresenter, const QString &> toasts{&presenter, &SearchAgentInputPresenter::infoToast};
    Composer() { presenter.setSource(&source); }
};

TEST(ComposerActions, ThePrimaryActionFollowsTheTurnAndWhatThereIsToSend) {
    // In the expected columns, a running turn replaces Send with Stop, and text typed meanwhile
    // brings up the separate send-during-turn button. The phase "stopping" keeps Stop visible but
    // disabled, while "requested" leaves it enabled.
    struct Case {
        const char *name;
        QString text;
        int attachments;
        bool canStop;
        QString stopPhase;
        bool send, sendEnabled, stop, stopEnabled, sendDuringTurn;
    } cases[] = {
        {"empty", "", 0, false, "", true, false, false, false, false},
        {"only blanks and breaks", " \n\t ", 0, false, "", true, false, false, false, false},
        {"text", "hi", 0, false, "", true, true, false, false, false},
        {"attachments only", "", 1, false, "", true, true, false, false, false},
        {"turn, empty field", "", 0, true, "", false, false, true, true, false},
        {"turn and text", "more", 0, true, "", false, false, true, true, true},
        {"stopping", "more", 0, true, "stopping", false, false, true, false, true},
        {"stop only requested elsewhere", "", 0, true, "requested", false, false, true, true, false},
    };
    for (const Case &c : cases) {
        // A new composer for each case keeps text and flags from carrying over into the next one.
        Composer k;
        k.source.setText(c.text);
        QVariantList pending;
        for (int i = 0; i < c.attachments; ++i) pending << attachmentOf("image");
        k.source.setPendingAttachments(pending);
        k.source.setCanStopTurn(c.canStop);
        k.source.setStopPhase(c.stopPhase);
        EXPECT_EQ(k.presenter.showSend(), c.send) << c.name;
        EXPECT_EQ(k.presenter.sendEnabled(), c.sendEnabled) << c.name;
        EXPECT_EQ(k.presenter.showStop(), c.stop) << c.name;
        EXPECT_EQ(k.presenter.stopEnabled(), c.stopEnabled) << c.name;
        EXPECT_EQ(k.presenter.showSendDuringTurn(), c.sendDuringTurn) << c.name;
    }
}

TEST(ComposerActions, SendingIsRefusedWhileUploadingOrOpeningAndOtherwiseTakesTheTrimmedTextAndAttachments) {
    Composer k;
    k.source.setText("  hello \n");
    k.source.setPendingAttachments({attachmentOf("image")});
    k.source.setUploadingAttachments(true);
    // Each refusal shows its own message and leaves the attachment pending, so the same content
    // can be sent once the obstacle is gone.
    k.presenter.submitCurrentQuery();
    k.source.setUploadingAttachments(false);
    k.source.setOpeningConversation(true);
    k.presenter.submitCurrentQuery();
    ASSERT_EQ(k.toasts.size(), 2);
    EXPECT_EQ(k.toasts[0][0].toString(), "Your files are still uploading. Send again in a moment.");
    EXPECT_EQ(k.toasts[1][0].toString(), "This chat is still opening. Send again in a moment.");
    EXPECT_EQ(k.submits.size(), 0);
    EXPECT_EQ(k.source.pendingAttachments().size(), 1);

    k.source.setOpeningConversation(false);
    k.presenter.submitCurrentQuery();
    ASSERT_EQ(k.submits.size(), 1);
    EXPECT_EQ(k.submits[0][0].toString(), "hello");
    EXPECT_EQ(k.submits[0][1].toList().size(), 1);
    // Sending hands over the attachments and empties the pending list, so a second send would not
    // carry them again.
    EXPECT_TRUE(k.source.pendingAttachments().isEmpty());
    EXPECT_TRUE(k.presenter.attachEnabled());
    k.source.setLoading(true);
    EXPECT_FALSE(k.presenter.attachEnabled());
}

TEST(ComposerActions, KeysSendOnEnterInsertBreaksOnShiftEnterAndPasteImagesWithTheText) {
    Composer k;
    Calls<SearchAgentInputSource> pastes(&k.source, &SearchAgentInputSource::pasteImageRequested);
    // The result tells whether the key was consumed. Paste asks for an image but returns false, so
    // the field still handles the key and pastes any text; both Ctrl and Meta count, a plain V
    // does not.
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_V, Qt::MetaModifier));
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_V, Qt::NoModifier));
    EXPECT_EQ(pastes.size(), 2);

    EXPECT_TRUE(k.presenter.handleKey(Qt::Key_Return, Qt::NoModifier));  // nothing to send: consumed, no send
    EXPECT_EQ(k.submits.size(), 0);
    k.source.setText("a");
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_Return, Qt::ShiftModifier));
    // The keypad flag that comes with the keypad's Enter must not hide Shift here, nor stop a
    // plain keypad Enter from sending below.
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier));
    EXPECT_EQ(k.submits.size(), 0);
    EXPECT_TRUE(k.presenter.handleKey(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(k.submits.size(), 1);
    k.source.setCanStopTurn(true);  // during a turn Enter sends like the send-during-turn button
    EXPECT_TRUE(k.presenter.handleKey(Qt::Key_Return, Qt::NoModifier));
    // The text "a" is still in the source because sending does not clear it, so this second Enter
    // has something to send.
    EXPECT_EQ(k.submits.size(), 2);
    EXPECT_FALSE(k.presenter.handleKey(Qt::Key_A, Qt::NoModifier));
}

TEST(ComposerAutoSend, SendsOnlyAnExplicitPrefillOnceAndNeverTheFieldsLeftovers) {
    platform::ScopedManualClock clock;
    {
        // An unsent draft in the long-lived field is not sent when a composer appears.
        Composer k;
        k.source.setText("my unsent draft");
        k.presenter.componentComplete();
        clock->advance(std::chrono::milliseconds(400));
        EXPECT_EQ(k.submits.size(), 0);
    }
    {
        Composer k;
        Calls<SearchAgentInputSource> clears(&k.source, &SearchAgentInputSource::clearCurrentResponseRequested);
        k.source.setText("leftover");
        k.source.setPendingAttachments({attachmentOf("image")});
        // The prefill is set beside a leftover text and an attachment to show that it is sent on
        // its own and that neither of them goes along.
        k.source.setPendingAutoSend("Ask about this picture ");
        k.presenter.componentComplete();
        // Stepping 299 ms and then 1 ms pins the delay at exactly 300 ms after componentComplete.
        clock->advance(std::chrono::milliseconds(299));
        EXPECT_EQ(k.submits.size(), 0);
        clock->advance(std::chrono::milliseconds(1));
        ASSERT_EQ(k.submits.size(), 1);
        EXPECT_EQ(clears.size(), 1);
        // The prefill goes out exactly as given, trailing blank included, whereas a normal send
        // trims its text.
        EXPECT_EQ(k.submits[0][0].toString(), "Ask about this picture ");
        EXPECT_TRUE(k.submits[0][1].toList().isEmpty());
        EXPECT_EQ(k.source.pendingAttachments().size(), 1);

        // Once: a second composer over the same source sends nothing.
        SearchAgentInputPresenter again;
        again.setSource(&k.source);
        again.componentComplete();
        clock->advance(std::chrono::milliseconds(400));
        EXPECT_EQ(k.submits.size(), 1);
    }
    {
        // A turn in flight takes the prefill without sending it later.
        Composer k;
        k.source.setPendingAutoSend("x");
        k.source.setLoading(true);
        k.presenter.componentComplete();
        clock->advance(std::chrono::milliseconds(300));
        k.source.setLoading(false);
        // An empty result shows that the prefill was used up at the 300 ms check although nothing
        // was sent, so the end of the turn cannot release it.
        EXPECT_EQ(k.source.takePendingAutoSend(), std::nullopt);
        EXPECT_EQ(k.submits.size(), 0);
    }
    {
        // A composer gone before the check sends nothing.
        SearchAgentInputSource source;
        Calls<SearchAgentInputSource, const QString &, const QVariantList &> submits(&source, &SearchAgentInputSource::submitRequested);
        source.setPendingAutoSend("x");
        auto presenter = std::make_unique<SearchAgentInputPresenter>();
        presenter->setSource(&source);
        presenter->componentComplete();
        // The presenter is destroyed while its delayed check is still pending and the source lives
        // on, so the clock step below shows that the check ended with its owner.
        presenter.reset();
        clock->advance(std::chrono::milliseconds(400));
        EXPECT_EQ(submits.size(), 0);
    }
}

TEST(ComposerNotes, TheSheetNamesTheAttachmentAndSavingABlankNoteRemovesIt) {
    Composer k;
    // The three attachments cover the ways a name is found: the original filename in the metadata,
    // then the title, then a word for the kind. The type "png" is treated as an image.
    k.source.setPendingAttachments({attachmentOf("video", {{"metadata", QVariantMap{{"original_filename", "intro.mp4"}}}}),
                                    attachmentOf("audio", {{"title", "Voice"}}), attachmentOf("png")});
    const QVariantMap video = k.presenter.noteSheet(0);
    EXPECT_EQ(video["title"].toString(), "Describe this video");
    EXPECT_EQ(video["name"].toString(), "intro.mp4");
    EXPECT_EQ(video["hint"].toString(), "e.g. my intro clip — use the first 5 seconds");
    EXPECT_EQ(k.presenter.noteSheet(1)["name"].toString(), "Voice");
    EXPECT_EQ(k.presenter.noteSheet(1)["hint"].toString(), "e.g. my voiceover — put it under the intro");
    EXPECT_EQ(k.presenter.noteSheet(2)["name"].toString(), "image");
    EXPECT_EQ(k.presenter.noteSheet(2)["hint"].toString(), "e.g. my logo — put it in the corner");
    // There are three attachments, so index 3 is past the end and gives an empty map instead of a
    // sheet.
    EXPECT_TRUE(k.presenter.noteSheet(3).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return k.presenter.showVideoHint(); })) << "once the desktop's status is known";

    k.presenter.saveNote(0, "  first five seconds ");
    EXPECT_TRUE(SearchAgentInputPresenter::hasNote(k.source.pendingAttachments()[0].toMap()));
    EXPECT_EQ(k.presenter.noteSheet(0)["note"].toString(), "first five seconds");
    // Blanks and line breaks trim to nothing, which removes the note instead of storing an empty
    // one.
    k.presenter.saveNote(0, " \n");
    EXPECT_FALSE(SearchAgentInputPresenter::hasNote(k.source.pendingAttachments()[0].toMap()));
    // An index without an attachment changes nothing, so a sheet that outlives its tile can still
    // be saved.
    k.presenter.saveNote(7, "ignored");

    k.source.removePendingImageAttachmentAt(0);  // the hint goes with the last video
    EXPECT_FALSE(k.presenter.showVideoHint());
}

// The hint under a video offers the person's computer when it is online with the editor.
class ComposerVideoHint : public test::SignedInCloudTest {};

TEST_F(ComposerVideoHint, OffersTheOnlineComputerByName) {
    signIn("video-hint-ada");
    server.on("GET", "/api/agent/device-services")
        .replyJson(200, Json{{"online", true}, {"device", " Studio Mac "}, {"services", Json::array({"open_editor"})}});
    Composer k;
    k.source.setPendingAttachments({attachmentOf("image")});
    // With just an image pending, no hint is shown and no request is made: the device lookup
    // starts with the first video.
    EXPECT_FALSE(k.presenter.showVideoHint());
    EXPECT_TRUE(server.requestsTo("GET", "/api/agent/device-services").isEmpty()) << "asked only for a video";
    // The type is matched without regard to blanks or case, so " Video " counts as a video.
    k.source.setPendingAttachments({attachmentOf(" Video ")});
    ASSERT_TRUE(test::waitUntil([&] { return k.presenter.showVideoHint(); }));
    // The reply has the computer online with open_editor among its services, so the hint names it,
    // with the blanks around " Studio Mac " trimmed.
    EXPECT_EQ(k.presenter.videoHint(), "Ask me to open this on Studio Mac and it lands on the timeline.");

    // Another person signed in on this computer never gets the first one's computer.
    signOut();
    signIn("video-hint-bob");
    server.on("GET", "/api/agent/device-services").replyJson(200, Json{{"online", false}});
    // A new composer under the second account starts without a hint. That would fail if the first
    // person's reply were reused; the general text appears once this person's own reply, offline,
    // has come in.
    Composer other;
    other.source.setPendingAttachments({attachmentOf("video")});
    EXPECT_FALSE(other.presenter.showVideoHint()) << "nothing known for this person yet";
    ASSERT_TRUE(test::waitUntil([&] { return other.presenter.showVideoHint(); }));
    EXPECT_EQ(other.presenter.videoHint(),
              "Video editing happens on your computer — open Quarnhold there and I can put this on the timeline.");
}

TEST(ComposerView, TypingEnterAndShiftEnterInTheField) {
    platform::ScopedManualClock clock;
    SearchAgentInputSource source;
    Calls<SearchAgentInputSource, const QString &, const QVariantList &> submits(&source, &SearchAgentInputSource::submitRequested);
    Calls<SearchAgentInputSource> edits(&source, &SearchAgentInputSource::updated);
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentInput.qml", {{"source", QVariant::fromValue(&source)}, {"width", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *field = h.find<QQuickItem>("composer_field");
    auto *send = h.find<QQuickItem>("composer_send");
    ASSERT_TRUE(field && send);
    // Keys are sent to the window, which passes them to the item with active focus, so the field
    // needs focus before any typing.
    h.window()->requestActivate();
    field->forceActiveFocus();
    EXPECT_FALSE(send->isEnabled());

    typeInto(h.window(), "hi");
    EXPECT_EQ(source.text(), "hi");
    // Two letters give at least two updates; the lower bound leaves room for other changes that
    // use the same signal.
    EXPECT_GE(edits.size(), 2);
    EXPECT_TRUE(send->isEnabled());
    // Shift+Enter reaches the field as an ordinary key and inserts the break, while the plain
    // Enter below is taken by the composer and sends.
    keyTo(h.window(), Qt::Key_Return, Qt::ShiftModifier, "\r");
    EXPECT_EQ(source.text(), "hi\n");
    typeInto(h.window(), "there");
    keyTo(h.window(), Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_EQ(submits.size(), 1);
    EXPECT_EQ(submits[0][0].toString(), "hi\nthere");
    EXPECT_EQ(source.text(), "hi\nthere");  // the controller clears the field, not the composer

    // The controller clears it; a turn runs; typing brings the send-during-turn button.
    source.setText("");
    source.setCanStopTurn(true);
    EXPECT_TRUE(h.find<QQuickItem>("composer_stop")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("send_during_turn")->isVisible());
    typeInto(h.window(), "x");
    EXPECT_TRUE(h.find<QQuickItem>("send_during_turn")->isVisible());
    EXPECT_FALSE(send->isVisible());
    // Emptying the field takes the extra button away again, so it follows the text and not just
    // the turn.
    keyTo(h.window(), Qt::Key_Backspace);
    EXPECT_FALSE(h.find<QQuickItem>("send_during_turn")->isVisible());

    // Pending attachments: a tile each, its note label, and the hint for a video.
    // A real picture on disk: the tile loads it without the network.
    const QString png = QDir::temp().filePath("composer_tile.png");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    source.setPendingAttachments({attachmentOf("image", {{"description", "logo"}, {"url", QUrl::fromLocalFile(png).toString()}}),
                                  attachmentOf("video")});
    // The tiles are created from the changed list, so events are drained and a frame is awaited
    // before looking them up by index.
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QObject>("attachment_note_label_0")->property("text").toString(), "Note added \u2193");
    EXPECT_EQ(h.find<QObject>("attachment_note_label_1")->property("text").toString(), "Add a note \u203A");
    EXPECT_TRUE(h.find<QQuickItem>("video_hint")->isVisible());
    // Index 1 is the video, so removing it leaves the image and takes the video hint away.
    test::clickItem(h.find<QQuickItem>("attachment_remove_1"));
    EXPECT_EQ(source.pendingAttachments().size(), 1);
    EXPECT_FALSE(h.find<QQuickItem>("video_hint")->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace

TEST(ComposerView, DictationTypesAtTheCursorTheFieldReports) {
    platform::ScopedManualClock clock;
    SearchAgentInputSource source;
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentInput.qml", {{"source", QVariant::fromValue(&source)}, {"width", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *field = h.find<QQuickItem>("composer_field");
    ASSERT_TRUE(field);
    source.setText(QStringLiteral("Book for two"));
    // Moving the caret in the field is reported back to the source, which is how dictated words
    // can be placed after "Book".
    field->setProperty("cursorPosition", 4);
    EXPECT_EQ(source.cursorPosition(), 4);

    // The controller put words in and the cursor after them.
    source.setText(QStringLiteral("Book a table for two"));
    // Position 12 is right after "Book a table": 4 + 1 + 1 + 1 + 5 characters.
    source.setCursorPosition(12);
    EXPECT_EQ(field->property("text").toString(), "Book a table for two");
    EXPECT_EQ(field->property("cursorPosition").toInt(), 12);
    // A position past the text is left alone.
    source.setCursorPosition(99);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 12);
}

TEST(ComposerView, AFocusRequestPutsTheCaretInTheField) {
    SearchAgentInputSource source;
    test::QmlHarness h;
    QObject *root = h.load("SearchAgentInput.qml", {{"source", QVariant::fromValue(&source)}, {"width", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    auto *field = h.find<QQuickItem>("composer_field");
    ASSERT_TRUE(field);
    // The field does not take focus on loading, which makes the check after the signal meaningful.
    EXPECT_FALSE(field->hasActiveFocus());
    // The request is emitted by hand in place of a controller, and focus is expected as soon as
    // the emit returns, with no event loop turn in between.
    emit source.focusRequested();
    EXPECT_TRUE(field->hasActiveFocus());
}
