/*
 * Checks how the events of a chat turn become the rows of its box. Most tests follow one path:
 * events() turns JSON into event objects, stored() adds the words, key prefix and times, and the
 * static TurnBoxModel::rowsFor() gives rows whose keys and data are compared. The gate tests use a
 * model object instead, because a gate's controller has to live on between setTurn() calls. They
 * press the card's buttons, drain the event loop and then read what the answer handler received.
 * Two further tests check what ThreadRowsModel hands to each turn of a thread.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/thread/thread_rows_model.h"
#include "features/agent_chat/thread/turn_box_model.h"
#include "features/requests/request_card_controller.h"
#include "platform/json.h"
#include "registered.h"
#include "services/ai/video_delivery.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// Takes the text of a JSON array and runs it through the conversion used for stored messages, so
// the tests need not build event objects by hand.
QList<AnswerEngineEventPtr> events(const char *storedJson) {
    return SearchAgentDrawerState::convertStoredEvents(Json::parse(storedJson));
}

// Joins id and kind, as in "gate_ap1:gate", so that one comparison covers a row's identity, its
// type and its place.
QStringList keysOf(const std::vector<TurnBoxRow> &rows) {
    QStringList out;
    for (const TurnBoxRow &r : rows) out << r.id + u':' + r.kind;
    return out;
}

// Gives the first row of that kind, or null. The pointer leads into the vector passed in, so keep
// that vector in a variable before reading through the result; a temporary will do only for a null
// check.
const TurnBoxRow *rowOf(const std::vector<TurnBoxRow> &rows, const QString &kind) {
    for (const TurnBoxRow &r : rows)
        if (r.kind == kind) return &r;
    return nullptr;
}

// Describes a turn sent one minute before now. isStreaming and isLast keep their defaults, and a
// test that needs them sets them on the returned value.
TurnBoxInput stored(const char *json, const QString &text, const QString &prefix = QStringLiteral("turn_1")) {
    TurnBoxInput in;
    in.events = events(json);
    in.text = text;
    in.keyPrefix = prefix;
    in.sentAt = platform::Timestamp::fromMillis(1'000'000);
    in.now = platform::Timestamp::fromMillis(1'060'000);
    return in;
}

// Steps and words first, then the groups in their fixed order whatever the arrival order:
// drafts, gates, media, avatars.
TEST(TurnBox, AStoredTurnDrawsItsGroupsInTheBoxOrder) {
    TurnBoxInput in = stored(R"([
        {"type": "thinking_step", "step": {"summary": "Looking at the file", "status": "completed"}},
        {"type": "tool_call", "tool_name": "edit_file", "status": "completed", "execution_id": "x1"},
        {"type": "media_generated", "media": {"type": "image", "url": "https://m.example/a.png"}},
        {"type": "flow_gate", "gate": {"approval_id": "ap1", "brief": "Post it?", "event_id": "e1", "status": "pending"}},
        {"type": "post_draft", "draft_id": "d1", "platforms": ["instagram"], "caption": "Short"},
        {"type": "media_generated", "media": {"type": "music", "url": "https://m.example/s.mp3"}},
        {"type": "avatar_results", "avatars": [{"id": "av1", "name": "Mia", "matchScore": 82}]}
    ])", QStringLiteral("Done. Here it is."));
    // Seven events and the words make eight rows: the thinking step and the tool call share one
    // activity log, and the words bring a gap row with them.
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(in);
    const QStringList keys = keysOf(rows);
    ASSERT_EQ(keys.size(), 8) << keys.join(' ').toStdString();
    EXPECT_EQ(keys[0], "activity_turn_1:activityLog");
    EXPECT_EQ(keys[1], "gap_text_turn_1:gap");
    EXPECT_EQ(keys[2], "turn_text_turn_1:text");
    EXPECT_EQ(keys[3], "post_draft_d1:draft");
    EXPECT_EQ(keys[4], "gate_ap1:gate");
    // The middle of a media key is left open here; the order of the two is settled below by their
    // cards, image and then music.
    EXPECT_TRUE(keys[5].startsWith("media_") && keys[5].endsWith(":media"));
    EXPECT_TRUE(keys[6].startsWith("media_") && keys[6].endsWith(":media"));
    // The 6 matches the avatar event's position in the list above, counted from zero.
    EXPECT_TRUE(keys[7].startsWith("avatars_1_6:avatars"));

    // The two log rows are the thinking step and the edit_file call. Both are completed, so the
    // log is not live.
    EXPECT_EQ(rows[0].data["log"].toMap()["rows"].toList().size(), 2);
    EXPECT_FALSE(rows[0].data["log"].toMap()["live"].toBool());
    EXPECT_TRUE(rows[2].data["showFooter"].toBool());
    EXPECT_EQ(rows[2].data["sentAtMs"].toDouble(), 1'000'000);
    // Cards stand apart from the words and from each other.
    EXPECT_TRUE(rows[5].data["gapAbove"].toBool());
    EXPECT_TRUE(rows[6].data["gapAbove"].toBool());
    EXPECT_EQ(rows[5].data["card"].toString(), "image");
    EXPECT_EQ(rows[6].data["card"].toString(), "music");
    // The music event has no title, so the attachment gets a default one.
    EXPECT_EQ(rows[6].data["attachment"].toMap()["title"].toString(), "Generated Music");
    const QVariantMap avatar = rows[7].data["avatars"].toList().first().toMap();
    EXPECT_EQ(rows[7].data["header"].toString(), "Found 1 avatar in sync");
    // A score of 82 falls in the band that begins at 80.
    EXPECT_EQ(avatar["scoreColor"].toString(), "#E64CAF50");
}

TEST(TurnBox, ARunningTurnWaitsUnderTheShimmerAndASettledEmptyTurnDrawsNothing) {
    TurnBoxInput live;
    live.keyPrefix = QStringLiteral("live");
    // There are no events and no words yet, so the shimmer is the only row. The same input with
    // streaming switched off gives no rows, which keeps an empty settled turn from leaving a blank
    // box.
    live.isStreaming = true;
    EXPECT_EQ(keysOf(TurnBoxModel::rowsFor(live)), QStringList{"activity_shimmer:shimmer"});

    live.isStreaming = false;
    EXPECT_TRUE(TurnBoxModel::rowsFor(live).empty());

    // While the reply streams the words have no footer; the running step keeps the log live.
    TurnBoxInput streaming = stored(R"([
        {"type": "text_segment", "content": "Let me look. "},
        {"type": "tool_call", "tool_name": "web_search", "status": "running", "execution_id": "w1"},
        {"type": "tool_call", "tool_name": "generate_image", "status": "running", "execution_id": "i1",
         "arguments": {"aspect_ratio": "16:9"}}
    ])", QString(), QStringLiteral("live"));
    // Streaming has to be set before rowsFor() is called, as it decides both the footer and
    // whether unfinished work is drawn.
    streaming.isStreaming = true;
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(streaming);
    ASSERT_NE(rowOf(rows, "activityLog"), nullptr);
    EXPECT_TRUE(rowOf(rows, "activityLog")->data["log"].toMap()["live"].toBool());
    // The input's own text is empty, so these words come from the text_segment event.
    ASSERT_NE(rowOf(rows, "text"), nullptr);
    EXPECT_FALSE(rowOf(rows, "text")->data["showFooter"].toBool());
    ASSERT_NE(rowOf(rows, "imagePlaceholder"), nullptr);
    // The placeholder takes its key from the call's execution id, "i1", and its shape from the
    // call's arguments.
    EXPECT_EQ(rowOf(rows, "imagePlaceholder")->id, "shimmer_i1");
    EXPECT_EQ(rowOf(rows, "imagePlaceholder")->data["aspectRatio"].toString(), "16:9");
}

// Which card each finished media event gets, and what it is handed.
TEST(TurnBox, MediaRowsPickTheirCard) {
    struct Case {
        const char *media;
        const char *card;
    };
    // The type alone does not decide the card. Takes in the context turn an image into an
    // imageCard, while an empty context does not; a document whose url ends in .png is drawn as an
    // image; a video with no url falls back to its local path; and an expired link wins over the
    // music type.
    const Case cases[] = {
        {R"({"type": "image", "url": "https://m.example/a.png", "context": {"takes": ["https://m.example/a.png"]}})", "imageCard"},
        {R"({"type": "image", "url": "https://m.example/a.png", "context": {}})", "image"},
        {R"({"type": "document", "url": "https://m.example/brief.pdf", "title": "Brief"})", "generic"},
        {R"({"type": "document", "url": "https://m.example/shot.png"})", "image"},
        {R"({"type": "video", "url": "https://m.example/v.mp4", "duration": 7.5})", "videoPlayer"},
        {R"({"type": "video", "url": "", "local_path": "/home/me/v.mp4"})", "localVideo"},
        {R"({"type": "music", "url": "https://m.example/s.mp3", "expired": true})", "expired"},
        // A picture or carousel with nothing to draw is a plain attachment, with no download.
        {R"({"type": "carousel", "url": "https://m.example/c.png", "metadata": {"image_urls": ["/home/me/1.png"]}})", "attachment"},
        {R"({"type": "image", "url": "ftp://m.example/a.png"})", "attachment"},
    };
    for (const Case &c : cases) {
        const std::string json = std::string(R"([{"type": "media_generated", "media": )") + c.media + "}]";
        const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(stored(json.c_str(), QString()));
        // The words are empty, so the media row has to stand alone, without a text or gap row.
        ASSERT_EQ(rows.size(), 1u) << c.media;
        EXPECT_EQ(rows[0].data["card"].toString(), c.card) << c.media;
    }
    const std::vector<TurnBoxRow> video = TurnBoxModel::rowsFor(
        stored(R"([{"type": "media_generated", "media": {"type": "video", "url": "https://m.example/v.mp4", "duration": 7.5}}])",
               QString()));
    // The attachment holds whole seconds: 7.5 is rounded to 8.
    EXPECT_EQ(video[0].data["attachment"].toMap()["duration"].toDouble(), 8);
}

// What each card is handed besides the attachment: the carousel's slides, the note for a
// picture kept on another computer, the expired card's explanation.
TEST(TurnBox, MediaRowsCarryWhatTheirCardShows) {
    // Wraps one media object in an event and returns its row's data. If there is not exactly one
    // row the map is empty, so a check for a card name then fails instead of reading past the end.
    const auto rowFor = [](const char *media) {
        const std::string json = std::string(R"([{"type": "media_generated", "media": )") + media + "}]";
        const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(stored(json.c_str(), QString()));
        return rows.size() == 1 ? rows[0].data : QVariantMap();
    };
    // Of the four entries the first is kept after trimming, the local path and the number 4 are
    // dropped, and the third is kept. The header counts the slides that remain, so it says 2.
    const QVariantMap carousel = rowFor(R"({"type": "carousel", "url": "https://m.example/c",
        "metadata": {"image_urls": [" https://m.example/1.png", "/home/me/2.png", "https://m.example/3.png", 4]}})");
    EXPECT_EQ(carousel["card"].toString(), "carousel");
    EXPECT_EQ(carousel["carouselHeader"].toString(), "2-slide carousel");
    EXPECT_EQ(carousel["slides"].toStringList(), (QStringList{"https://m.example/1.png", "https://m.example/3.png"}));
    // The one entry is a local path, so no slide is left and the carousel becomes a plain
    // attachment.
    EXPECT_EQ(rowFor(R"({"type": "carousel", "url": "https://m.example/c", "metadata": {"image_urls": ["/a.png"]}})")["card"].toString(),
              "attachment");

    // A generic title downloads under the picture's description; any other under itself.
    EXPECT_EQ(rowFor(R"({"type": "image", "url": "https://m.example/a.png", "title": "Generated Image", "description": "Harbour at dusk"})")
                  ["downloadTitle"].toString(), "Harbour at dusk");
    EXPECT_FALSE(rowFor(R"({"type": "image", "url": "https://m.example/a.png", "title": "Harbour", "description": "x"})")
                     .contains("downloadTitle"));

    // An absolute path in place of a web address gives the local image card. No such file exists
    // here, so the card carries a note in place of the picture.
    const QVariantMap elsewhere = rowFor(R"({"type": "image", "url": "/nowhere/on/this/computer.png"})");
    EXPECT_EQ(elsewhere["card"].toString(), "localImage");
    EXPECT_FALSE(elsewhere["onThisComputer"].toBool());
    EXPECT_EQ(elsewhere["noteTitle"].toString(), "Saved on your desktop");

    // The title is trimmed before it is put between the quotation marks.
    const QVariantMap expired = rowFor(R"({"type": "music", "url": "https://m.example/s.mp3", "title": " Night drive ", "expired": true})");
    EXPECT_EQ(expired["expiredHeading"].toString(), "This track is no longer available");
    EXPECT_EQ(expired["expiredExplanation"].toString(),
              QString::fromUtf8("The link expired before it was saved. Ask again to recreate \u201CNight drive\u201D."));

    // The attachment a card receives: blank ids make no metadata, a song's length is whole seconds.
    const auto attachmentFor = [&](const char *media) { return rowFor(media)["attachment"].toMap(); };
    // An id made of spaces counts as missing, and with nothing else to hold, the metadata key is
    // left out altogether.
    EXPECT_FALSE(attachmentFor(R"({"type": "video", "url": "https://m.example/v.mp4", "review_id": "   "})").contains("metadata"));
    // The review id is trimmed to "r1", the blank scene list id is dropped and the width stays a
    // number. The duration sits outside the metadata, rounded from 7.6 to 8.
    const QVariantMap reviewed = attachmentFor(R"({"type": "video", "url": "https://m.example/v.mp4", "review_id": " r1 ",
        "scene_list_id": " ", "width": 720, "duration": 7.6})");
    EXPECT_EQ(reviewed["metadata"].toMap(), (QVariantMap{{"review_id", "r1"}, {"width", 720}}));
    EXPECT_EQ(reviewed["duration"].toLongLong(), 8);
    const QVariantMap song = attachmentFor(R"({"type": "music", "url": "https://m.example/s.mp3", "duration": 12.5, "music_id": ""})");
    // A half is rounded up: 12.5 becomes 13, not the even 12.
    EXPECT_EQ(song["duration"].toLongLong(), 13);
    EXPECT_FALSE(song.contains("metadata"));
    EXPECT_EQ(attachmentFor(R"({"type": "music", "url": "https://m.example/s.mp3", "music_id": "m9"})")["metadata"].toMap(),
              (QVariantMap{{"music_id", "m9"}}));

    // A delivered video hands its card the project and the cost.
    struct OursInPath final : VideoDelivery::StorageUrls {
        bool isOurs(const QString &url) const override { return url.contains("/ours/"); }
    };
    // This must be registered before the rows are built, because the choice of card depends on its
    // answer.
    test::Registered<VideoDelivery::StorageUrls> storage(std::make_shared<OursInPath>());
    const QVariantMap delivered = rowFor(R"({"type": "video", "url": "https://m.example/ours/v.mp4",
        "context": {"delivery": {"projectId": "p1", "costCredits": 1.5}}})");
    EXPECT_EQ(delivered["card"].toString(), "deliveredVideo");
    EXPECT_EQ(delivered["projectId"].toString(), "p1");
    EXPECT_EQ(delivered["costCredits"].toDouble(), 1.5);
    // Delivery details alone are not enough: this url lies outside our storage, so the ordinary
    // player is used.
    EXPECT_EQ(rowFor(R"({"type": "video", "url": "https://m.example/elsewhere/v.mp4",
        "context": {"delivery": {"projectId": "p1"}}})")["card"].toString(), "videoPlayer");
}

TEST(TurnBox, AFailedMediaCallSaysWhatCouldNotBeMade) {
    // "Timed_Out " counts as a failure despite its capitals and trailing space. The first call is
    // keyed by its execution id; the second has none and takes its position in the list, 1 counted
    // from zero.
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(stored(R"([
        {"type": "tool_call", "tool_name": "create_video", "status": "Timed_Out ", "execution_id": "v9", "result_preview": "   "},
        {"type": "tool_call", "tool_name": "generate_image", "status": "failed", "result_preview": " quota reached "}
    ])", QString()));
    const QStringList keys = keysOf(rows);
    EXPECT_TRUE(keys.contains("error_v9:mediaError")) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.contains("error_1:mediaError"));
    // The failures are found by id, so other rows may stand beside them without upsetting the
    // checks.
    for (const TurnBoxRow &r : rows) {
        if (r.id == "error_v9") {
            EXPECT_EQ(r.data["title"].toString(), "Couldn't make the video");
            // A preview of nothing but spaces gives an empty message, while the other call's
            // preview is trimmed.
            EXPECT_EQ(r.data["error"].toString(), "");
        }
        if (r.id == "error_1") {
            EXPECT_EQ(r.data["title"].toString(), "Couldn't make the image");
            EXPECT_EQ(r.data["error"].toString(), "quota reached");
        }
    }
}

TEST(TurnBox, FollowUpsShowOnlyUnderTheLastAnswerOnceEach) {
    // The first two questions are the same once case and outer spaces are ignored, and the third
    // is empty. One remains, in the spelling that came first.
    TurnBoxInput in = stored(R"([{"type": "followup", "questions": ["Make it longer?", " make it longer? ", ""]}])",
                             QStringLiteral("Here."));
    // isLast is still false here. The same input with isLast set to true gets the row, so the flag
    // alone makes the difference.
    EXPECT_EQ(rowOf(TurnBoxModel::rowsFor(in), "followUps"), nullptr);
    in.isLast = true;
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(in);
    ASSERT_NE(rowOf(rows, "followUps"), nullptr);
    EXPECT_EQ(rowOf(rows, "followUps")->data["questions"].toStringList(), QStringList{"Make it longer?"});
}

TEST(TurnBox, ACaptionTheAnswerRepeatsIsLeftToTheDraftCard) {
    const char *json = R"([{"type": "post_draft", "draft_id": "d1", "platforms": ["x"],
                             "caption": "Sunrise over the harbour with the first boats heading out"}])";
    // The heading goes together with the caption it introduces, so what is left in the words is
    // the closing question.
    const QString text = QStringLiteral("**Post draft:**\n\nSunrise over the harbour with the first boats heading out\n\nWant changes?");
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(stored(json, text));
    ASSERT_NE(rowOf(rows, "text"), nullptr);
    EXPECT_EQ(rowOf(rows, "text")->data["text"].toString(), "Want changes?");
}

// A draft revised in a later turn leaves a stub behind; a running turn that holds it takes it.
TEST(TurnBox, OnlyTheLatestOccurrenceOfADraftShowsTheCard) {
    // Builds the events of a turn that holds a single draft with the given id.
    auto draft = [](const char *id) {
        return events((std::string(R"([{"type": "post_draft", "draft_id": ")") + id + R"(", "caption": "c"}])").c_str());
    };
    // Turns are counted from zero: d1 is in turns 1 and 3, d2 in turn 4. The empty lists keep the
    // places of turns without a draft.
    const QList<QList<AnswerEngineEventPtr>> turns{{}, draft("d1"), {}, draft("d1"), draft("d2")};
    const auto later = ThreadRowsModel::shownLater(turns, false, {}, true);
    // Turn 1 gives d1 up because turn 3 shows it again. Turn 3 has the last d1, and the d2 after
    // it does not matter, so its set is empty.
    EXPECT_EQ(later.value(1), QSet<QString>{"d1"});
    EXPECT_TRUE(later.value(3).isEmpty());
    // Now the running turn holds d1 as well, so even turn 3 has to give it up.
    const auto whileLive = ThreadRowsModel::shownLater(turns, true, draft("d1"), true);
    EXPECT_EQ(whileLive.value(3), QSet<QString>{"d1"});

    TurnBoxInput in = stored(R"([{"type": "post_draft", "draft_id": "d1", "caption": "c"}])", QString());
    // The set is filled by hand here, in the form shownLater() gives for one turn. The draft keeps
    // a row, but under a stub key of its own in place of "post_draft_d1".
    in.draftsShownElsewhere = {"d1"};
    const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(in);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "post_draft_stub_d1");
    EXPECT_TRUE(rows[0].data["stub"].toBool());
}

// The gate card keeps its controller (and so a typed answer) across updates, and its buttons
// answer through the chat controller's words.
TEST(TurnBox, GateCardsKeepTheirControllerAndAnswerTheGate) {
    TurnBoxModel model;
    QList<FlowGateAnswer> answers;
    // Takes the place of the chat controller and keeps each answer, so the checks below can see
    // exactly what the card sent.
    model.setGateAnswerHandler([&answers](FlowGateAnswer a) -> QCoro::Task<bool> {
        answers << a;
        co_return true;
    });
    const char *gate = R"([{"type": "flow_gate", "gate": {"approval_id": "ap1", "brief": "Post the reel", "event_id": "e1",
                            "activity_id": "act1", "status": "pending", "flow": "publish"}}])";
    TurnBoxInput in = stored(gate, QStringLiteral("One moment"));
    in.isStreaming = true;
    model.setTurn(in);
    // indexOf() gives -1 for an unknown id, so the result is checked before it is used as a
    // position.
    const int row = model.rowList().indexOf("gate_ap1");
    ASSERT_GE(row, 0);
    auto *card = qobject_cast<RequestCardController *>(model.rowList().at(row).request);
    ASSERT_NE(card, nullptr);

    in.text = QStringLiteral("One moment, posting");
    // Only the words differ from the first setTurn(). The row is looked up afresh, as its position
    // may change, but its controller must be the very same object.
    model.setTurn(in);
    EXPECT_EQ(model.rowList().at(model.rowList().indexOf("gate_ap1")).request, card);

    const QVariantList buttons = card->buttons();
    // Buttons are told apart by role and not by label. The first primary one is taken as approval,
    // and -1 means none was found.
    int approve = -1, decline = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        const QString role = buttons[i].toMap()["role"].toString();
        if (role == "primary" && approve < 0) approve = i;
        if (role == "decline") decline = i;
    }
    ASSERT_GE(approve, 0);
    ASSERT_GE(decline, 0);
    card->pressValue(buttons[approve].toMap()["value"].toString());
    test::drainEvents();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].approved);
    EXPECT_EQ(answers[0].brief, "Post the reel");
    // This gate offers no options of its own, so approval carries no decision text. The second
    // gate below does carry one.
    EXPECT_EQ(answers[0].decision, std::nullopt);
    EXPECT_EQ(answers[0].eventId, "e1");
    EXPECT_EQ(answers[0].activityId, "act1");

    // A gate that went away takes its card along.
    in.events = events(R"([{"type": "flow_gate", "gate": {"approval_id": "ap2", "brief": "b", "event_id": "e2",
                            "status": "pending", "options": ["APPROVE ", "Approve later"]}}])");
    // The new event list has ap2 and no ap1, so the old row must vanish and the new gate gets its
    // own controller.
    model.setTurn(in);
    EXPECT_EQ(model.rowList().indexOf("gate_ap1"), -1);
    auto *second = qobject_cast<RequestCardController *>(model.rowList().at(model.rowList().indexOf("gate_ap2")).request);
    ASSERT_NE(second, nullptr);
    QStringList values;
    for (const QVariant &b : second->buttons()) values << b.toMap()["value"].toString();
    // The button's value is the option exactly as written, trailing space included, so the search
    // has to use the same text.
    const int exact = int(values.indexOf("APPROVE ")), longer = int(values.indexOf("Approve later"));
    ASSERT_GE(exact, 0) << values.join('|').toStdString();
    ASSERT_GE(longer, 0);
    second->pressValue(values[exact]);
    test::drainEvents();
    second->pressValue(values[longer]);
    test::drainEvents();
    ASSERT_GE(answers.size(), 2);
    // answers[0] came from the first gate, so this is the second card's first answer. "APPROVE "
    // counts as approval in spite of its case and space, yet the decision keeps the option's exact
    // text.
    EXPECT_TRUE(answers[1].approved);
    EXPECT_EQ(answers[1].decision, "APPROVE ");
    // "Approve later" merely begins with the word, so it must not count as approval. The check is
    // conditional because a card that has been answered may send nothing more.
    if (answers.size() > 2) EXPECT_FALSE(answers[2].approved);
}

// A gate with neither an event id nor an activity id cannot be answered: whatever its card
// offers, nothing reaches the controller.
TEST(TurnBox, AGateWithoutIdsAnswersNothing) {
    TurnBoxModel model;
    int answers = 0;
    model.setGateAnswerHandler([&answers](FlowGateAnswer) -> QCoro::Task<bool> {
        ++answers;
        co_return true;
    });
    // The gate is pending and offers options like any other; what it lacks is event_id and
    // activity_id. The approval id still gives the row its key but does not make the gate
    // answerable.
    TurnBoxInput in = stored(R"([{"type": "flow_gate", "gate": {"approval_id": "ap9", "brief": "b", "status": "pending",
                                  "options": ["Approve", "Not now"]}}])",
                             QStringLiteral("One moment"));
    in.isStreaming = true;
    model.setTurn(in);
    const int row = model.rowList().indexOf("gate_ap9");
    ASSERT_GE(row, 0);
    EXPECT_FALSE(model.rowList().at(row).data.value("canAnswer").toBool());
    auto *card = qobject_cast<RequestCardController *>(model.rowList().at(row).request);
    ASSERT_NE(card, nullptr);
    // Tries each way in: the option texts, words that were not offered as options, the value of
    // each button, and a typed reply. The events are drained before the count is read, so an
    // answer sent late would be counted too.
    for (const QString value : {"Approve", "Not now", "approve", "cancel"}) card->pressValue(value);
    for (const QVariant &b : card->buttons()) card->pressValue(b.toMap()["value"].toString());
    card->sendTypedReply(QStringLiteral("approve"));
    test::drainEvents();
    EXPECT_EQ(answers, 0);
}

// The last stored message draws the running turn's events while a turn is busy; a message
// with no events draws its content as one full answer under its own keys.
TEST(TurnBox, TheThreadsTurnsReadLiveOrStoredEvents) {
    // This message's time, 5000 ms, is expected back as the start of the turn that answers it.
    ChatRowMessage person{.id = "p1", .role = "user", .content = "hi"};
    person.timestamp = platform::Timestamp::fromMillis(5000);
    ChatRowMessage agent{.id = "a1", .role = "assistant", .content = "Stored words"};
    agent.storedEvents = {Json::parse(R"({"type": "text_segment", "content": "Stored words"})")};
    const QList<ChatRowMessage> thread{person, agent};
    const QList<AnswerEngineEventPtr> storedEvents = SearchAgentDrawerState::convertStoredEvents(agent.storedEvents);

    ThreadTurnState idle;
    // Index 1 is the assistant's message and also gives the key "turn_1". It is the last in the
    // thread, so isLast is true.
    TurnBoxInput in = ThreadRowsModel::turnInputFor(thread, 1, idle, storedEvents);
    EXPECT_EQ(in.keyPrefix, "turn_1");
    EXPECT_EQ(in.events.size(), 1);
    EXPECT_EQ(in.turnStart, platform::Timestamp::fromMillis(5000));
    EXPECT_TRUE(in.isLast);

    ThreadTurnState running;
    running.isStreaming = true;
    // There are two live events against one stored event, so the count alone shows which list was
    // used.
    running.liveEvents = events(R"([{"type": "text_segment", "content": "Live "}, {"type": "tool_call", "tool_name": "web_search", "status": "running"}])");
    running.liveText = QStringLiteral("Live words");
    in = ThreadRowsModel::turnInputFor(thread, 1, running, storedEvents);
    EXPECT_EQ(in.events.size(), 2);
    EXPECT_EQ(in.text, "Live words");
    EXPECT_TRUE(in.isStreaming);

    ChatRowMessage bare{.id = "a2", .role = "assistant", .content = "Just text"};
    in = ThreadRowsModel::turnInputFor({person, bare, person}, 1, running, {});
    // Here the message without events stands between two others. It is not the last, so the
    // running state passed in does not reach it: it is drawn as settled, with its content turned
    // into a single event.
    EXPECT_EQ(in.keyPrefix, "turn_1_fallback");
    EXPECT_FALSE(in.isStreaming);
    EXPECT_FALSE(in.isLast);
    ASSERT_EQ(in.events.size(), 1);
}

} // namespace
