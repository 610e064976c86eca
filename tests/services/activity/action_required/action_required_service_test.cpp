/*
 * Exercises the service that answers and lists action-required events, with HTTP replies scripted
 * on `server`, cloud documents seeded through `admin` and the pending cache read back from
 * preferences. An answer goes out as a POST, and an accepted one also moves the person's loop
 * cards, so that test calls settle() before it reads documents. Listing is a GET that rewrites the
 * cache only when the reply has a usable shape. The ActionRequiredItem tests need no server: they
 * hand JSON straight to fromJson and check which fields throw, which are coerced and how text is
 * repaired.
 */
#include <gtest/gtest.h>
#include <ctime>

#include "clock_support.h"
#include "platform/prefs/prefs.h"
#include "services/activity/action_required_service.h"
#include "signed_in_cloud.h"
#include "scoped_time_zone.h"

using namespace qh;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using qh::test::runTask;

namespace {

const QString kRespond = QStringLiteral("/api/v1/notifications/action-required/respond");
// Ends in the user id that SetUp signs in with; the two must agree, or the scripted GET replies
// are never hit.
const QString kPending = QStringLiteral("/api/v1/notifications/action-required/ada");

class ActionRequiredServiceTest : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }
    // Default arguments carry neither approve nor a decision, which the service sends as
    // "submitted".
    ActionRequiredResponse respond(const QString &id, ActionRequiredService::RespondArgs a = {}) {
        return runTask(ActionRequiredService::respond(id, std::move(a)));
    }
    // nullopt means the fetch failed; an engaged but empty list means nothing is pending. The
    // tests below keep the two apart.
    std::optional<QList<ActionRequiredItem>> pending() { return runTask(ActionRequiredService::getPendingEvents()); }
    QString cache() { return platform::prefs::Prefs::instance().getString(ActionRequiredService::pendingCacheKey("ada"), "<none>"); }
};

TEST_F(ActionRequiredServiceTest, RespondSendsTheOrderedBody) {
    server.on("POST", kRespond).replyJson(200, Json{{"success", true}});
    ActionRequiredService::RespondArgs a;
    a.approve = true;
    // A null string assigned here still counts as given: title and edited_text go out as "". The
    // null description further down is treated differently and does not appear in the body at all.
    a.editedText = QString();
    a.title = QString();
    a.widgetResponse = Json{{"value", "once"}};
    a.selectedPlatforms = QStringList{"x"};
    a.scheduledTime = QDateTime(QDate(2026, 3, 5), QTime(13, 30), Qt::UTC);
    a.description = QString();
    EXPECT_EQ(respond("ev1", a), (ActionRequiredResponse{true, "Post approved."}));
    const auto sent = server.requestsTo("POST", kRespond);
    ASSERT_EQ(sent.size(), 1);
    // Compares the dumped text rather than parsed JSON, so the order of the keys is part of the
    // check, as is the millisecond form of the time: 13:30 UTC becomes 13:30:00.000Z.
    EXPECT_EQ(sent[0].json().dump(),
              R"({"event_id":"ev1","decision":"approve","selected_platforms":["x"],"title":"","widget_response":{"value":"once"},)"
              R"("scheduled_time":"2026-03-05T13:30:00.000Z","edited_text":""})");

    // An explicit decision wins over approve, so true with "schedule" sends "schedule". An empty
    // decision counts as none, so false with "" falls back to "reject". With neither set,
    // "submitted" is sent.
    const std::tuple<std::optional<bool>, std::optional<QString>, const char *> decisions[] = {
        {std::nullopt, std::nullopt, "submitted"}, {false, QString(), "reject"}, {true, QString("schedule"), "schedule"}};
    for (const auto &[approve, decision, sentDecision] : decisions) {
        ActionRequiredService::RespondArgs d;
        d.approve = approve;
        d.decision = decision;
        EXPECT_EQ(ActionRequiredService::respondBody("e", d)["decision"], sentDecision);
    }
}

TEST_F(ActionRequiredServiceTest, RespondOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        ActionRequiredResponse expected;
    };
    // The message on success is the server's own, trimmed, else its decision in lower case, else
    // the decision that was sent. On failure detail wins over message, and a fixed text fills in
    // when there is neither. A 200 can still fail through success:false, while a 201 fails even
    // though its body says success:true.
    const Case cases[] = {
        {200, "{}", {true, "submitted"}},  // the decision sent, as said
        {200, R"({"message":"  Sent!  "})", {true, "Sent!"}},
        {200, R"({"decision":"Queued"})", {true, "queued"}},
        {200, R"({"success":false})", {false, "Publishing failed"}},
        {200, R"({"success":false,"message":"No page"})", {false, "No page"}},
        {422, R"({"detail":"Too late","message":"x"})", {false, "Too late"}},
        {500, R"({})", {false, "Failed to submit response"}},
        {201, R"({"success":true})", {false, "Failed to submit response"}},
    };
    for (const Case &c : cases) {
        server.on("POST", kRespond).reply(c.status, c.body);
        const ActionRequiredResponse r = respond("ev1");
        EXPECT_EQ(r, c.expected) << c.body.toStdString() << " gave " << r.message.toStdString();
    }
    // A body that is no JSON, or a success field that is no boolean, must come back as a failed
    // response with an "Error: " message, not as an exception thrown at the caller.
    server.on("POST", kRespond).reply(404, "not json");
    EXPECT_TRUE(respond("ev1").message.startsWith("Error: "));
    server.on("POST", kRespond).reply(200, R"({"success":"yes"})");
    EXPECT_TRUE(respond("ev1").message.startsWith("Error: "));
}

// A stalled server must end in the call's failure, or the card stays in "sending" for ever.
TEST_F(ActionRequiredServiceTest, StalledCallsEndInTheirFailurePath) {
    // The server never replies, so only a timeout on the manual clock can end the call. It has to
    // fire within the five minutes given to runWithClock; clock.operator->() reaches the manual
    // clock held by the scoped wrapper.
    server.on("POST", kRespond).never();
    const ActionRequiredResponse r = test::runWithClock(*clock.operator->(), ActionRequiredService::respond("ev1", {}),
                                                        std::chrono::seconds(1), std::chrono::minutes(5));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith("Error: ")) << r.message.toStdString();

    server.on("GET", kPending).never();
    // The list call has no message to carry the failure, so its timeout shows as nullopt.
    EXPECT_FALSE(test::runWithClock(*clock.operator->(), ActionRequiredService::getPendingEvents(), std::chrono::seconds(1),
                                    std::chrono::minutes(5)));
}

TEST_F(ActionRequiredServiceTest, ScheduledLabelsInRealZones) {
    // One instant in three zones: 13:30 UTC is 14:30 in Berlin, which is still on winter time on 5
    // March, and 19:00 in Kolkata at five and a half hours ahead.
    const std::pair<const char *, const char *> zones[] = {
        {"Europe/Berlin", "Mar 05 at 14:30 CET"}, {"Asia/Kolkata", "Mar 05 at 19:00 IST"}, {"UTC", "Mar 05 at 13:30 UTC"}};
    for (const auto &[zone, label] : zones) {
        // Scoped to one round of the loop, so that each zone applies to its own label only.
        qh::test::ScopedTimeZone local(zone);
        EXPECT_EQ(ActionRequiredService::formatScheduledTimeLabel("2026-03-05T13:30:00Z"), label) << zone;
        EXPECT_EQ(ActionRequiredService::resolveSuccessMessage(Json{{"scheduled_time", "2026-03-05T13:30:00Z"}}, Json::object(),
                                                               "schedule"),
                  QStringLiteral("Post approved and scheduled for ") + label + ".");
    }
    // Blank or unreadable times give no label at all; a schedule message without a time then
    // simply ends after "scheduled".
    EXPECT_FALSE(ActionRequiredService::formatScheduledTimeLabel("  "));
    EXPECT_FALSE(ActionRequiredService::formatScheduledTimeLabel("next week"));
    EXPECT_EQ(ActionRequiredService::resolveSuccessMessage(std::nullopt, Json::object(), "schedule"),
              "Post approved and scheduled.");
    // A decision that is present but blank does not fall back to the one sent: the answer is the
    // neutral text, although "approve" was passed. Only when the key is missing, as in the next
    // check, does the sent decision choose the message.
    EXPECT_EQ(ActionRequiredService::resolveSuccessMessage(std::nullopt, Json{{"decision", " "}}, "approve"), "Action completed.");
    EXPECT_EQ(ActionRequiredService::resolveSuccessMessage(std::nullopt, Json::object(), "reject"), "Post rejected.");
}

TEST_F(ActionRequiredServiceTest, AnAcceptedAnswerSettlesTheIdeasBoardCard) {
    server.on("POST", kRespond).replyJson(200, Json{{"success", true}});
    // source_ref ties the card to its event as "idea:" plus the event id. The run map and the
    // dummy next_fire_at are there so that their removal and their overwriting with null can be
    // seen afterwards.
    const auto seedCard = [&](const QString &id, const QString &event) {
        admin.set("users/ada/loops/" + id, CloudMap{{"source_ref", "idea:" + event}, {"state", "waiting"},
                                                    {"run", CloudMap{{"status", "needs_input"}}}, {"next_fire_at", "x"}});
    };
    // The event's status after the answer, and the card's state then; no status: no event.
    const struct {
        const char *event;
        std::optional<QString> status;
        // The status is matched trimmed and without regard to case, so " Dismissed " drops the
        // card. Pending and generating leave it waiting, rejected and dismissed drop it, and
        // approved, blank or a missing event close it as done.
        QString card;
    } cases[] = {
        {"ev_gone", std::nullopt, "done"},        {"ev_pending", "pending", "waiting"},
        {"ev_generating", " Generating ", "waiting"}, {"ev_dismissed", " Dismissed ", "dropped"},
        {"ev_rejected", "rejected", "dropped"},   {"ev_approved", "approved", "done"},
        {"ev_blank", "", "done"},
    };
    // Every card is seeded before the first answer, so an answer that touched a card other than
    // its own would show in the final states.
    for (const auto &c : cases) {
        seedCard(QString("lp_") + c.event, c.event);
        if (c.status) admin.set(QString("users/ada/action_required_events/") + c.event, CloudMap{{"status", *c.status}});
    }
    for (const auto &c : cases) EXPECT_TRUE(respond(c.event).success);
    // The card updates must have gone through before the documents are read, or the old "waiting"
    // state could still be seen.
    settle();
    for (const auto &c : cases)
        EXPECT_EQ(admin.read(QString("users/ada/loops/lp_") + c.event)->value("state").toString(), c.card) << c.event;

    const auto gone = admin.read("users/ada/loops/lp_ev_gone");
    EXPECT_EQ(gone->value("state").toString(), "done");
    EXPECT_FALSE(gone->contains("run"));               // the field is deleted ...
    ASSERT_TRUE(gone->contains("next_fire_at"));       // ... while this one is an explicit null
    EXPECT_TRUE(gone->value("next_fire_at").isNull());
    // Closing a card also stamps closed_at; only its presence is checked, not its value.
    EXPECT_FALSE(gone->value("closed_at").toString().isEmpty());
    EXPECT_TRUE(admin.read("users/ada/loops/lp_ev_generating")->contains("run")) << "a card left alone keeps its run";
}

// An event the app cannot read is left out alone (the server keeps sending it), as are items
// that are no map and reminders; the rest are shown and cached.
TEST_F(ActionRequiredServiceTest, OneUnreadableEventIsDroppedAlone) {
    // Starts from an empty cached list, so the two entries found later can only come from this
    // fetch.
    platform::prefs::Prefs::instance().setString(ActionRequiredService::pendingCacheKey("ada"), "[]");
    Json events = Json::array();
    events.push_back({{"eventId", "e1"}, {"title", "First"}});
    events.push_back(7);
    events.push_back({{"eventId", "e3"}, {"reviewId", "STORY-reminder-1"}});          // dropped
    // max_length has to be a whole number; 200.5 makes fromJson throw, and the list must confine
    // that to this one event.
    events.push_back({{"eventId", "e2"}, {"widgetConfig", {{"max_length", 200.5}}}});  // unreadable
    // Without a title of its own this item gets "Journal Entry - Mia", made with the trimmed
    // avatarName, and without a widgetType it becomes an approval.
    events.push_back({{"eventId", "e4"}, {"reviewId", "story-9"}, {"avatarName", "  Mia "}});
    server.on("GET", kPending).replyJson(200, Json{{"events", events}});
    const auto items = pending();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ((*items)[0].title, "First");
    EXPECT_EQ((*items)[1].title, "Journal Entry - Mia");
    EXPECT_EQ((*items)[1].widgetType, ActionWidgetType::approval);
    const auto request = server.requestsTo("GET", kPending);
    EXPECT_EQ(request.back().query.toString(), "status=pending&limit=200");
    // Five entries went in and two remain, e1 and e4, in the server's order. The cache must parse
    // back to the same two through readCachedPendingEvents.
    const Json stored = Json::parse(cache().toStdString());
    ASSERT_EQ(stored.size(), 2u) << "the unreadable event is not cached either";
    EXPECT_EQ(stored[0].value("eventId", ""), "e1");
    EXPECT_EQ(stored[1].value("eventId", ""), "e4");
    EXPECT_EQ(ActionRequiredService::readCachedPendingEvents().size(), 2);
}

TEST_F(ActionRequiredServiceTest, FailuresAreNotAnEmptyInbox) {
    platform::prefs::Prefs::instance().setString(ActionRequiredService::pendingCacheKey("ada"), R"([{"eventId":"kept"}])");
    // A refused or failed request, a list where an object is expected and an events field that is
    // no list all count as failures. None of them may touch the cache, or a bad reply would wipe
    // what the person can still see offline.
    for (const auto &[status, body] : {std::pair{401, QByteArray("{}")}, {500, "{}"}, {200, "[]"}, {200, R"({"events":{}})"}}) {
        server.on("GET", kPending).reply(status, body);
        EXPECT_FALSE(pending().has_value()) << status << body.toStdString();
    }
    EXPECT_EQ(cache(), R"([{"eventId":"kept"}])");

    // An object without events is a valid reply with nothing pending, so here the cache is
    // replaced by "[]".
    server.on("GET", kPending).replyJson(200, Json::object());
    const auto none = pending();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(cache(), "[]");

    // A cache that parses but is not a list reads as empty instead of throwing.
    platform::prefs::Prefs::instance().setString(ActionRequiredService::pendingCacheKey("ada"), R"({"eventId":"x"})");
    EXPECT_TRUE(ActionRequiredService::readCachedPendingEvents().isEmpty());
}

TEST_F(ActionRequiredServiceTest, GetEventReadsOneDocument) {
    admin.set("users/ada/action_required_events/ev7", CloudMap{{"title", "Seven"}, {"widgetType", "MCQ"}});
    // The id is trimmed before the lookup. The document holds no eventId, so the item takes it
    // from the document's id, and the widget type "MCQ" is matched regardless of case.
    const auto item = runTask(ActionRequiredService::getEvent(" ev7 "));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->eventId, "ev7");
    EXPECT_EQ(item->widgetType, ActionWidgetType::mcq);
    // A blank id and an id without a document both give nullopt.
    EXPECT_FALSE(runTask(ActionRequiredService::getEvent("   ")));
    EXPECT_FALSE(runTask(ActionRequiredService::getEvent("missing")));
}

TEST(ActionRequiredItemTest, StrictFieldsFailTheWholeItem) {
    // Each entry has one field of the wrong type. Numbers are not read from strings, and
    // max_rating refuses even 4.0, since a floating-point value is not accepted where an integer
    // is required.
    const Json refused[] = {
        {{"selectedPlatforms", "x"}},
        {{"widgetConfig", "x"}},
        {{"widgetConfig", {{"options", "x"}}}},
        {{"widgetConfig", {{"maxLength", "200"}}}},
        {{"widgetConfig", {{"max_rating", 4.0}}}},
        {{"widgetConfig", {{"image_urls", "a"}}}},
        {{"widgetConfig", {{"estimated_credits", "12"}}}},
    };
    for (const Json &m : refused) EXPECT_THROW(ActionRequiredItem::fromJson(m), ActionRequiredItemError) << m.dump();

    // The lenient side: odd entries inside a list do not fail the item. In selectedPlatforms null
    // turns into the word "null" and spaces stay, whereas the platforms of widgetConfig are
    // lower-cased and lose empty entries.
    const ActionRequiredItem item = ActionRequiredItem::fromJson(
        Json{{"selectedPlatforms", {"x", nullptr, " y "}}, {"widgetType", " mcq"},
             {"widgetConfig", {{"slides", 6.7}, {"max_length", 200}, {"platforms", {"X", ""}}, {"options", {{{"label", "A"}}, 3}}}}});
    EXPECT_EQ(item.selectedPlatforms, (QStringList{"x", "null", " y "}));
    EXPECT_EQ(item.widgetType, ActionWidgetType::approval);  // not trimmed
    // slides accepts a fraction and cuts it, 6.7 to 6, unlike max_length, which throws on one.
    EXPECT_EQ(item.widgetConfig.slides, 6);
    EXPECT_EQ(item.widgetConfig.maxLength, 200);
    // No rating was given, so this is the default.
    EXPECT_EQ(item.widgetConfig.maxRating, 5);
    EXPECT_EQ(item.widgetConfig.platforms, QStringList{"x"});
    // The option 3 is no map and is skipped; the one left has no value for its second field, which
    // stays empty.
    EXPECT_EQ(item.widgetConfig.options, (QList<ActionWidgetOption>{{"A", ""}}));
    EXPECT_EQ(item.title, "Action Required");
    EXPECT_EQ(item.status, "pending");
}

} // namespace

namespace {

// Text that went through a real mis-decoding: UTF-8 bytes read as Latin-1.
TEST(ActionRequiredItemTest, RepairsMisDecodedPunctuation) {
    // Each UTF-8 byte becomes a character of its own, so the single em dash turns into three.
    // Repair brings dashes and the bullet back as they were, but curly quotes and the ellipsis
    // come out as plain ASCII.
    const QString broken = QString::fromLatin1(QStringLiteral("A \u2014 B \u2013 it\u2019s \u2018x\u2019 \u201Cy\u201D wait\u2026 \u2022 end").toUtf8());
    ASSERT_NE(broken, QStringLiteral("A \u2014 B"));
    const ActionRequiredItem item = ActionRequiredItem::fromJson(Json{{"title", broken.toStdString()},
                                                                      {"body", "\xF0\x9D\x95\x8F post \xEF\xBF\xBD\xC2\x85ok"}});
    EXPECT_EQ(item.title, QStringLiteral("A \u2014 B \u2013 it's 'x' \"y\" wait... \u2022 end"));
    // The double-struck X is mapped to a plain X, while the replacement character and the control
    // character U+0085 are removed.
    EXPECT_EQ(item.body, "X post ok");
    EXPECT_EQ(ActionRequiredItem::sanitizeText(""), "");
}

TEST(ActionRequiredItemTest, DecisionsThumbnailsAndExecutionIds) {
    // Any one of three signs is enough: a gate review id, an approval_kind that is present even if
    // empty, or a text_input widget in whatever case.
    EXPECT_TRUE(ActionRequiredItem::fromJson(Json{{"reviewId", "GATE-1"}}).isAgentDecision());
    EXPECT_TRUE(ActionRequiredItem::fromJson(Json{{"widgetConfig", {{"approval_kind", ""}}}}).isAgentDecision());
    EXPECT_TRUE(ActionRequiredItem::fromJson(Json{{"widgetType", "Text_Input"}}).isAgentDecision());
    EXPECT_FALSE(ActionRequiredItem::fromJson(Json{{"widgetType", "media_preview"}}).isAgentDecision());

    const auto config = [](Json c) { return ActionRequiredItem::fromJson(Json{{"widgetConfig", c}}).widgetConfig; };
    EXPECT_EQ(config({{"media", {{"url", " https://a/x.png "}}}}).thumbnailUrl, "https://a/x.png");
    // image_url wins over the nested media url, and both are trimmed. With neither present, the
    // approval kind itself can stand in the thumbnail field, as the next check shows.
    EXPECT_EQ(config({{"image_url", "  https://a/i.png "}, {"media", {{"url", "m"}}}}).thumbnailUrl, "https://a/i.png");
    EXPECT_EQ(config({{"approval_kind", "standing_permission"}}).thumbnailUrl, "standing_permission");
    // Ids are gathered from nested maps and under both key spellings, in the order found; the
    // second e1 and the blank one are dropped.
    EXPECT_EQ(config({{"execution_id", "e1"}, {"result", {{"executionIds", {"e2", "e1", " "}}}}}).pendingExecutionIds,
              (QStringList{"e1", "e2"}));
    // Counting the config itself as depth 0, the map under "f" is at depth 6 and is no longer
    // searched. The result is an empty list, not nullopt.
    EXPECT_EQ(config({{"a", {{"b", {{"c", {{"d", {{"e", {{"f", {{"execution_id", "deep"}}}}}}}}}}}}}}).pendingExecutionIds, QStringList{});
    EXPECT_EQ(config({{"a", {{"b", {{"c", {{"d", {{"e", {{"execution_id", "found"}}}}}}}}}}}}).pendingExecutionIds,
              QStringList{"found"});  // depth 5 is still searched
    // Without any widgetConfig the list is unset, which differs from a config that was searched
    // and held no ids.
    EXPECT_FALSE(ActionRequiredItem::fromJson(Json::object()).widgetConfig.pendingExecutionIds);
}

} // namespace
