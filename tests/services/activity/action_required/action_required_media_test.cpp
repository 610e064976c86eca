/*
 * These tests follow how pending events without media get some from elsewhere. The first pass
 * looks up generation job documents by execution id; the second scans recent chat threads for what
 * is still lacking. getPendingEvents runs both before it parses and caches the items. The fixture
 * seeds jobs through admin and installs a scripted thread reader whose counter shows whether a
 * scan took place. The search and scan functions are also called directly on JSON literals.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include "json_fixtures.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "services/activity/action_required_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::j;
using qh::test::runTask;
using S = ActionRequiredService;

namespace {

// Threads as a test scripts them.
class ScriptedThreads final : public S::RecentThreads {
public:
    using Read = std::function<QCoro::Task<QList<QList<Json>>>(QString uid, int threadCount)>;
    // Takes the callback by value and moves it in, so the reader owns it.
    explicit ScriptedThreads(Read read) : _read(std::move(read)) {}
    QCoro::Task<QList<QList<Json>>> read(QString uid, int threadCount) override { return _read(uid, threadCount); }

private:
    // A coroutine lambda reaches its captures through the closure object, so this member has to
    // stay alive until the task returned by read has finished.
    Read _read;
};

const QString kMediaPendingRoute = QStringLiteral("/api/v1/notifications/action-required/ada");

// Fixes the time, signs in and wraps the two passes, so that a test can hand in events and compare
// what comes back.
class MediaEnrichmentTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        // Age limits are counted from this moment, so the dates in the cases below only make sense
        // against noon UTC on 1 May 2026.
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)));
        signIn("ada");
    }
    // Stores a job document whose id is the execution id that events refer to.
    void job(const QString &id, const char *data) { admin.set("generation_processes/" + id, CloudMap::fromJson(j(data))); }
    // The pass changes the list in place. The parameter is a copy, and runTask completes before
    // the return, so the caller's events stay as they were.
    QList<Json> pass1(QList<Json> events) {
        runTask(S::hydrateEventsFromGenerationProcesses(events));
        return events;
    }
    // Same pattern for the thread scan, with the signed-in user's id passed explicitly.
    QList<Json> pass2(QList<Json> events) {
        runTask(S::hydrateEventsFromAgentChats("ada", events));
        return events;
    }
    // Installs threads for the scan and counts how often they are read.
    void threads(QList<QList<Json>> given) {
        // The list is captured by value because the read happens after this helper has returned.
        // Each read is counted and must ask for ada's 12 threads.
        reader.emplace(std::make_shared<ScriptedThreads>([this, given](QString uid, int count) -> QCoro::Task<QList<QList<Json>>> {
            ++reads;
            EXPECT_EQ(uid, "ada");
            EXPECT_EQ(count, 12);
            co_return given;
        }));
    }
    // Counts over the whole test and is not reset by a second call to threads, so later checks
    // compare against the running total.
    int reads = 0;
    // Stays empty until a test installs a reader; emplace replaces one installed before.
    std::optional<test::Registered<S::RecentThreads>> reader;
};

// Reads only the address, for checks where the rest of the event does not matter.
QString mediaUrl(const Json &event) { return json::text(json::path(event, {"widgetConfig", "media_url"})); }

// Messages of one thread, from their stream events only.
QList<Json> streamMessages(std::initializer_list<const char *> events) {
    // Each literal is the event list of one message, and the order of the literals is the order of
    // the messages in the thread.
    QList<Json> messages;
    for (const char *e : events) messages << Json{{"streamingEvents", j(e)}};
    return messages;
}

TEST(MediaSearchTest, SearchesStopAtDepthSixAndKeepKeyOrder) {
    // Five wrappers put url at depth 5, the last level searched. One more wrapper puts it at depth
    // 6, where it is no longer found.
    Json deep = j(R"({"url":"x"})");
    for (int i = 0; i < 5; ++i) deep = Json{{"n", deep}};
    EXPECT_EQ(S::findFirstStringByKeys(deep, {"url"}), "x");  // found at depth 5
    EXPECT_EQ(S::findFirstStringByKeys(Json{{"n", deep}}, {"url"}), "");
    // An object's own key is tried before its children, even though the nested one is written
    // first. The value is returned trimmed.
    EXPECT_EQ(S::findFirstStringByKeys(j(R"({"a":{"url":"inner"},"url":"  own "})"), {"url"}), "own");
    // A blank value does not count as found, so the search moves on into the list and past its
    // first element.
    EXPECT_EQ(S::findFirstStringByKeys(j(R"({"url":"  ","b":[{"x":1},{"url":"list"}]})"), {"url"}), "list");
    // firstText skips the number 7, as it is not text, and it looks only at the object's own keys,
    // so the nested "a" gives nothing.
    EXPECT_EQ(json::firstText(j(R"({"a":7,"b":" b "})"), {"a", "b"}), "b");
    EXPECT_EQ(json::firstText(j(R"({"n":{"a":"deep"}})"), {"a"}), "");

    // Entries are trimmed, null and empty ones dropped, repeats removed and numbers turned into
    // text. Since ids gives a result, id is not used.
    EXPECT_EQ(S::findStringListByKeys(j(R"({"ids":[" e1 ",null,"e1","",3],"id":"z"})"), {"ids", "id"}), (QStringList{"e1", "3"}));
    // An empty list falls through to the next key, where a single text becomes a list of one.
    EXPECT_EQ(S::findStringListByKeys(j(R"({"ids":[],"id":" z "})"), {"ids", "id"}), QStringList{"z"});
    // The search also goes through arrays and nested objects such as a tool call's arguments.
    EXPECT_EQ(S::findStringListByKeys(j(R"([{"x":1},{"arguments":{"ids":["a"]}}])"), {"ids"}), QStringList{"a"});

    // Tool names are compared without regard to case, and the upload tool must not pass as a
    // generator although its name contains "media".
    for (const auto &[name, expected] : {std::pair{"generate_image", true}, {"Make_Video", true}, {"audio_mix", true},
                                         {"social_media_upload", false}, {"", false}})
        EXPECT_EQ(S::looksLikeGenerationTool(name), expected) << name;
}

TEST(MediaSearchTest, GenerationDocumentMedia) {
    // Each pair is a job document and the media expected from it. A video outranks audio, and an
    // image beside audio serves as its cover. A result_url of no stated kind is judged by its
    // ending, so ".MOV" means video whatever its case. A thumbnail alone is not media and yields
    // an empty object.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"result":{"video_url":"v.mp4"},"audio_url":"a.mp3","thumbnail_url":"t.png"})",
         R"({"media_url":"v.mp4","media_type":"video","thumbnail_url":"t.png"})"},
        {R"({"output":{"track_url":"s.wav"},"image_url":"cover.png"})",
         R"({"media_url":"s.wav","media_type":"music","thumbnail_url":"cover.png"})"},
        {R"({"result_url":"https://h/clip.MOV"})", R"({"media_url":"https://h/clip.MOV","media_type":"video"})"},
        {R"({"result_url":"https://h/pic.png"})", R"({"media_url":"https://h/pic.png","media_type":"image"})"},
        {R"({"out":{"generated_image_url":"i.png"}})", R"({"media_url":"i.png","media_type":"image"})"},
        {R"({"out":{"thumbnail_url":"only.png"}})", R"({})"},
    };
    for (const auto &[doc, media] : cases) EXPECT_EQ(S::mediaOfGenerationDoc(j(doc)), j(media)) << doc;
}

TEST_F(MediaEnrichmentTest, CandidatesNeedAReviewIdNoMediaAndRecentDates) {
    const QDateTime now = platform::now().toDateTime();
    // A candidate has a non-blank review id and no media yet. The two dated cases lie on either
    // side of the age limit, at 29 and 31 days, while a date that can't be read does not exclude
    // the event.
    const std::pair<const char *, bool> cases[] = {
        {R"({"reviewId":"r"})", true},
        {R"({"executionId":"e1"})", false},
        {R"({"reviewId":"  "})", false},
        {R"({"reviewId":"r","widgetConfig":{"media_url":" x "}})", false},
        {R"({"reviewId":"r","widgetConfig":{"mediaUrl":"x"}})", false},
        {R"({"reviewId":"r","widgetConfig":{"media_url":"","mediaUrl":"x"}})", true},  // the first key holds an empty text
        {R"({"reviewId":"r","widgetConfig":{"media_urls":["a"]}})", false},
        {R"({"reviewId":"r","widgetConfig":{"media_urls":[]}})", true},
        {R"({"reviewId":"r","createdAt":"2026-03-31T11:00:00Z"})", false},  // 31 days
        {R"({"reviewId":"r","createdAt":"2026-04-02T12:00:00Z"})", true},   // 29 days
        {R"({"reviewId":"r","createdAt":1234})", true},
        {R"({"reviewId":"r","createdAt":"soon"})", true},
    };
    for (const auto &[event, candidate] : cases) EXPECT_EQ(S::isMediaCandidate(j(event), now), candidate) << event;

    // The pending list comes first (a, b), then the single execution_id (c), then executionIds,
    // which adds only d because a is already there. The id inside nested is not collected.
    EXPECT_EQ(S::pendingExecutionIdsOf(j(R"({"widgetConfig":{"execution_id":"c","pending_execution_ids":["a",null," b "]},)"
                                         R"("executionIds":["a","d"],"nested":{"execution_id":"x"}})")),
              (QStringList{"a", "b", "c", "d"}));
}

TEST_F(MediaEnrichmentTest, GenerationJobsFillTheirEvents) {
    job("e1", R"({"video_url":"https://s/v1.mp4","thumbnail_url":"https://s/t1.png"})");
    job("e2", R"({"image_url":"https://s/i2.png"})");
    job("shared", R"({"audio_url":"https://s/song.mp3"})");
    // The events cover several ids, a job shared by two events, a missing review id, an old event,
    // a widgetConfig of the wrong type and a job that does not exist.
    const QList<Json> events = pass1({
        j(R"({"reviewId":"r1","widgetType":"approval","widgetConfig":{"title":"keep","pending_execution_ids":["e1","e2","e9"]}})"),
        j(R"({"reviewId":"r2","executionId":"shared"})"),
        j(R"({"reviewId":"r3","execution_ids":["shared"]})"),
        j(R"({"executionId":"e1"})"),                                      // no review id
        j(R"({"reviewId":"r5","executionId":"e1","createdAt":"2026-03-01T00:00:00Z"})"),  // too old
        j(R"({"reviewId":"r6","pendingExecutionIds":["e2"],"widgetConfig":"x"})"),
        j(R"({"reviewId":"r7","executionId":"missing"})"),
    });
    // e1 is the first id with media, so it fills the event and leaves the pending list. e2 stays
    // pending although its job has an image, and e9 stays too. The title survives, while the
    // widget type changes to a media preview.
    EXPECT_EQ(events[0], j(R"({"reviewId":"r1","widgetType":"media_preview","widgetConfig":{"title":"keep",)"
                           R"("pending_execution_ids":["e2","e9"],"media_url":"https://s/v1.mp4","media_type":"video",)"
                           R"("thumbnail_url":"https://s/t1.png"}})"));
    EXPECT_EQ(mediaUrl(events[1]), "https://s/song.mp3");
    EXPECT_EQ(mediaUrl(events[2]), "https://s/song.mp3");
    // The job e1 has media, but without a review id the event is not a candidate and must come
    // back unchanged.
    EXPECT_EQ(events[3], j(R"({"executionId":"e1"})"));
    // This event is about 61 days old, so it is passed over even though its job exists.
    EXPECT_FALSE(json::member(events[4], "widgetConfig"));
    // The last id leaves no pending ids behind, under either spelling.
    EXPECT_EQ(events[5], j(R"({"reviewId":"r6","pendingExecutionIds":["e2"],"widgetConfig":{"media_url":"https://s/i2.png",)"
                           R"("media_type":"image","thumbnail_url":"https://s/i2.png"},"widgetType":"media_preview"})"));
    // A job without a document adds neither media nor an empty widgetConfig.
    EXPECT_EQ(events[6], j(R"({"reviewId":"r7","executionId":"missing"})"));
}

TEST_F(MediaEnrichmentTest, AnUnreadableJobLeavesOnlyItsOwnEvents) {
    job("ok", R"({"video_url":"https://s/v.mp4"})");
    job("bad", R"({"video_url":"https://s/b.mp4"})");
    // Makes the read of this one job fail, so the other events show that the failure stays
    // confined to it.
    admin.failNext(test::CloudOp::Get, "generation_processes/bad", "unavailable");
    const QList<Json> events = pass1({j(R"({"reviewId":"a","executionId":"bad"})"), j(R"({"reviewId":"b","executionId":"ok"})"),
                                      j(R"({"reviewId":"c","executionId":"../users/ada"})")});
    EXPECT_FALSE(json::member(events[0], "widgetConfig"));
    EXPECT_EQ(mediaUrl(events[1]), "https://s/v.mp4");
    // An execution id that contains a path fills nothing and does not stop the events beside it.
    EXPECT_FALSE(json::member(events[2], "widgetConfig"));
}

TEST_F(MediaEnrichmentTest, AnUploadClaimsTheMediaMadeInItsMessage) {
    // Generation, its media, then the upload with a draft id and no ids of its own.
    const auto found = S::scanThreadMedia({streamMessages({R"([
        {"type":"tool_call","tool_name":"generate_video","execution_id":"e1"},
        {"type":"media_generated","media":{"url":"https://s/v.mp4","type":"Video","thumbnail_url":"https://s/t.png"},"execution_id":"e1"},
        {"type":"tool_call","tool_name":"social_media_upload","arguments":{"draft_id":"d1"}}])"})});
    // Under the execution id the media type keeps the case in which it was sent, "Video".
    EXPECT_EQ(found.byExecId.value("e1"), j(R"({"media_url":"https://s/v.mp4","media_type":"Video","thumbnail_url":"https://s/t.png"})"));
    // The upload names no execution ids, so it takes the media generated earlier in its own
    // message and files it under the draft id, here with the type in lower case.
    EXPECT_EQ(found.byReviewId.value("d1"), j(R"({"media_url":"https://s/v.mp4","media_type":"video","thumbnail_url":"https://s/t.png"})"));
}

TEST_F(MediaEnrichmentTest, LaterUploadsAreWalkedFirst) {
    // One message that yields a video for e1, reused below with different uploads.
    const char *made = R"([{"type":"media_generated","media":{"url":"https://s/a.mp4","type":"video"},"execution_id":"e1"}])";
    // The later upload names e1 in its arguments: the earlier media goes under its draft.
    auto found = S::scanThreadMedia({streamMessages(
        {made, R"([{"type":"tool_call","tool_name":"social_media_upload","arguments":{"draft_id":"d1","pending_execution_ids":["e1"]}}])"})});
    // Messages are walked from the last to the first, so the upload has already tied e1 to d1 when
    // the media turns up.
    EXPECT_EQ(json::text(found.byReviewId.value("d1"), "media_url"), "https://s/a.mp4");

    // An upload with an id of its own maps only that id.
    found = S::scanThreadMedia({streamMessages(
        {made, R"([{"type":"tool_call","tool_name":"social_media_upload","execution_id":"up1","arguments":{"draft_id":"d1","pending_execution_ids":["e1"]}}])"})});
    // up1 takes the place of the ids in the arguments, so e1 is never linked to d1.
    EXPECT_FALSE(found.byReviewId.contains("d1"));

    // A later upload naming nothing claims no earlier generation: its open ids are empty then.
    found = S::scanThreadMedia({streamMessages(
        {R"([{"type":"tool_call","tool_name":"make_image","execution_id":"e1"},
             {"type":"media_generated","media":{"url":"https://s/i.png","type":"image"},"execution_id":"e1"}])",
         R"([{"type":"tool_call","tool_name":"social_media_upload","arguments":{"draft_id":"d1"}}])"})});
    EXPECT_FALSE(found.byReviewId.contains("d1"));
    // The image is still filed under its own execution id; only the claim by the draft is absent.
    EXPECT_EQ(json::text(found.byExecId.value("e1"), "media_url"), "https://s/i.png");

    // Upload maps are per thread.
    found = S::scanThreadMedia({streamMessages({made}),
                                streamMessages({R"([{"type":"tool_call","tool_name":"social_media_upload","arguments":{"draft_id":"d1","execution_ids":["e1"]}}])"})});
    // The upload names e1, but the media was made in another thread, so the two are not joined.
    EXPECT_FALSE(found.byReviewId.contains("d1"));
}

TEST_F(MediaEnrichmentTest, BetterMediaReplacesAnImage) {
    // Builds a thread in reversed order, so that the attachment passed as first is also the first
    // one the scan meets.
    const auto scan = [](const char *first, const char *second) {
        QList<Json> messages;
        for (const char *a : {second, first}) messages << Json{{"media_attachments", Json::array({j(a)})}};  // last walked first
        return S::scanThreadMedia({messages});
    };
    // The video replaces the image under both ids. It brings no thumbnail, so the image's one is
    // kept, and " VIDEO " is trimmed and put in lower case.
    auto found = scan(R"({"url":"https://s/i.png","type":"image","thumbnail_url":"https://s/ti.png","metadata":{"review_id":"r","execution_id":"e"}})",
                      R"({"url":"https://s/v.mp4","type":" VIDEO ","metadata":{"review_id":"r","execution_id":"e"}})");
    EXPECT_EQ(found.byReviewId.value("r"), j(R"({"media_url":"https://s/v.mp4","media_type":"video","thumbnail_url":"https://s/ti.png"})"));
    EXPECT_EQ(found.byExecId.value("e"), j(R"({"media_url":"https://s/v.mp4","media_type":"video","thumbnail_url":"https://s/ti.png"})"));

    // The opposite order gives the same result: an image met later does not displace the video but
    // lends it the missing thumbnail.
    found = scan(R"({"url":"https://s/v.mp4","type":"video","metadata":{"review_id":"r"}})",
                 R"({"url":"https://s/i.png","type":"image","thumbnail_url":"https://s/ti.png","metadata":{"review_id":"r"}})");
    EXPECT_EQ(found.byReviewId.value("r"), j(R"({"media_url":"https://s/v.mp4","media_type":"video","thumbnail_url":"https://s/ti.png"})"));
}

TEST_F(MediaEnrichmentTest, ThreadsFillWhatTheJobsLeft) {
    // One file is tagged with a review id and the other with an execution id, so both ways of
    // matching an event are used.
    threads({streamMessages({R"([{"type":"media_generated","media":{"url":"https://s/r.mp4","type":"video"},"review_id":"r1"},
                                  {"type":"media_generated","media":{"url":"https://s/e.png","type":"image"},"execution_id":"e2"}])"})});
    const QList<Json> events = pass2({j(R"({"reviewId":"r1"})"), j(R"({"reviewId":"r2","executionIds":["e1","e2"],"widgetType":"mcq"})"),
                                      j(R"({"reviewId":"r3","widgetType":"mcq"})")});
    EXPECT_EQ(events[0], j(R"({"reviewId":"r1","widgetConfig":{"media_url":"https://s/r.mp4","media_type":"video"},"widgetType":"media_preview"})"));
    // e1 has no media in the threads, so the lookup goes on to e2. The earlier widget type "mcq"
    // is overwritten.
    EXPECT_EQ(events[1], j(R"({"reviewId":"r2","executionIds":["e1","e2"],"widgetType":"media_preview",)"
                           R"("widgetConfig":{"media_url":"https://s/e.png","media_type":"image"}})"));
    // With no match the event keeps its widget type and gains no widgetConfig.
    EXPECT_EQ(events[2], j(R"({"reviewId":"r3","widgetType":"mcq"})"));
    EXPECT_EQ(reads, 1);

    // Nothing to enrich: no thread is read.
    pass2({j(R"({"reviewId":"r1","widgetConfig":{"media_url":"x"}})"), j(R"({"executionId":"e"})")});
    // The first of these events already has media and the second has no review id, so the count
    // stays at 1.
    EXPECT_EQ(reads, 1);
}

TEST_F(MediaEnrichmentTest, TheFetchEnrichesBeforeParsingAndCachesTheResult) {
    // The three events end differently: a is filled by this job, b by the thread message whose
    // draft_id equals its review id, and c by neither.
    job("e1", R"({"video_url":"https://s/v.mp4"})");
    threads({streamMessages({R"([{"type":"media_generated","media":{"url":"https://s/chat.png","type":"image"},"draft_id":"r2"}])"})});
    Json events = Json::array({j(R"({"eventId":"a","reviewId":"r1","executionId":"e1"})"), j(R"({"eventId":"b","reviewId":"r2"})"),
                               j(R"({"eventId":"c"})")});
    server.on("GET", kMediaPendingRoute).replyJson(200, Json{{"events", events}});
    const auto items = runTask(S::getPendingEvents());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3);
    EXPECT_EQ((*items)[0].widgetType, ActionWidgetType::mediaPreview);
    EXPECT_EQ((*items)[0].widgetConfig.mediaUrl, "https://s/v.mp4");
    EXPECT_EQ((*items)[1].widgetConfig.mediaUrl, "https://s/chat.png");
    EXPECT_FALSE((*items)[2].widgetConfig.mediaUrl);
    EXPECT_EQ(reads, 1);  // the job filled a, so only b was looked for in the threads
    // The cached items must already carry the media, or reading them back would lose what the two
    // passes found.
    const QList<ActionRequiredItem> cached = S::readCachedPendingEvents();
    ASSERT_EQ(cached.size(), 3);
    EXPECT_EQ(cached[1].widgetConfig.mediaUrl, "https://s/chat.png");
}

TEST_F(MediaEnrichmentTest, AFailingThreadReaderLeavesEventsAsTheyCame) {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of travelling inside the task.
    reader.emplace(std::make_shared<ScriptedThreads>([](QString, int) -> QCoro::Task<QList<QList<Json>>> {
        throw std::runtime_error("offline");
        co_return QList<QList<Json>>{};
    }));
    // The pass has to finish normally: the reader's exception must not reach the caller, and the
    // event must keep its type.
    const QList<Json> events = pass2({j(R"({"reviewId":"r1","widgetType":"mcq"})")});
    EXPECT_EQ(events[0], j(R"({"reviewId":"r1","widgetType":"mcq"})"));
}

} // namespace
