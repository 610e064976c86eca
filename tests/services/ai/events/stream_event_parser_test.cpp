/*
 * Feeds small JSON events to the stream parser and checks the typed event that comes out, the
 * defaults it fills in and the input it refuses. Two paths lead in: text written in a test goes
 * through the helpers parse and parseAs, while the depth test sends whole lines through parseJson
 * first and hands the result to AnswerEngineEvent::fromSse. Later tests call single rules
 * directly, such as media kinds, image addresses and follow-up cleaning. The tests share no state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>
#include <limits>
#include "services/ai/agent_media_kind.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/event_json.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/thinking_step.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/events/unknown_event.h"

using namespace qh;

namespace {

// No SSE event name is passed, so the kind of event can come only from the "type" key inside the
// JSON.
AnswerEngineEventPtr parse(const char *json) { return AnswerEngineEvent::fromSse(std::nullopt, Json::parse(json)); }

// Keeps the event alive (as<T>() on a temporary would dangle).
template <class T>
std::shared_ptr<const T> parseAs(const char *json) {
    // The cast shares ownership with the parsed event. A wrong kind throws here, which fails the
    // test with the JSON in the message, so callers may use the result without a null check.
    auto e = std::dynamic_pointer_cast<const T>(parse(json));
    if (!e) throw std::runtime_error(std::string("wrong kind for ") + json);
    return e;
}

// "message" is read as the status text when the type is "outer-status". A card that lacks its
// essential field does not raise: it comes back as a status with empty text.
TEST(StreamEventParser, StatusAliasesAndEmptyCards) {
    auto s = parse(R"({"type":"outer-status","message":"Working"})");
    ASSERT_TRUE(s->as<StatusEvent>());
    EXPECT_EQ(s->as<StatusEvent>()->status, "Working");
    // The first card has a caption but no draft id, the second a script of blanks only.
    for (const char *bad : {R"({"type":"post_draft","caption":"x"})", R"({"type":"record_video","script":"  "})"}) {
        auto e = parse(bad);
        ASSERT_TRUE(e->as<StatusEvent>()) << bad;
        EXPECT_TRUE(e->as<StatusEvent>()->status.isEmpty());
    }
    auto err = parse(R"({"type":"error"})");
    EXPECT_EQ(err->as<ErrorEvent>()->message, "Unknown error");
    EXPECT_TRUE(err->as<ErrorEvent>()->isFatal);
    // A stored unknown event has a "raw" key of its own. The whole map must come back as raw, not
    // that inner string, so that reading an event again loses nothing.
    const Json stored = Json::parse(R"({"type":"unknown","raw":"Instance of 'SteeredEvent'","timestamp":"t"})");
    auto u = AnswerEngineEvent::fromSse(std::nullopt, stored);
    EXPECT_EQ(u->as<UnknownEvent>()->raw, stored);
    EXPECT_TRUE(AnswerEngineEvent::fromSse(std::nullopt, Json::object())->as<UnknownEvent>());
}

TEST(StreamEventParser, WrongKindsFailTheWholeEvent) {
    // In these fields a value of the wrong JSON type rejects the whole event instead of being
    // dropped or converted: the index "2" is refused although it looks like a number. Other fields
    // are more lenient, for example a text match_score, which simply reads as absent.
    for (const char *bad : {
             R"({"type":"status","status":3})",
             R"({"type":"thinking_step","index":"2"})",
             R"({"type":"media_generated","media":[1]})",
             R"({"type":"images","images":["x"]})",
             R"({"type":"thinking_steps","thinking_steps":[1]})",
             R"({"type":"error","isFatal":"yes"})",
             R"({"type":"chunk","content":{}})",
             R"({"type":"tool_call","status":false})",
             R"({"type":"outer","links":[{"title":2}]})",
         })
        EXPECT_THROW(parse(bad), EventFormatError) << bad;
    // An explicit null counts as an absent key, not as a wrong type.
    for (const char *good : {R"({"type":"status","status":null})", R"({"type":"thinking_step","index":null})"})
        EXPECT_NO_THROW(parse(good)) << good;
}

TEST(StreamEventParser, ToolCalls) {
    // The command overrides the plain tool name: "shell" running generate_image.py is shown as
    // "generate-image". With no status given, the call is pending.
    auto t = parseAs<ToolCallEvent>(R"({"type":"tool_call","tool":"shell","command":"python generate_image.py"})");
    EXPECT_EQ(t->toolName, "generate-image");
    EXPECT_EQ(t->status, "pending");
    EXPECT_FALSE(t->executionId);

    // Without an execution_id key the id is searched for in the output text and lower-cased, so
    // Abc123XYZ becomes abc123xyz. A key that is present wins over the text and keeps its case, as
    // "Given" does.
    t = parseAs<ToolCallEvent>(R"({"type":"tool_call","name":"x","output":"queued, execution_id: \"Abc123XYZ\""})");
    EXPECT_EQ(t->executionId, "abc123xyz");
    t = parseAs<ToolCallEvent>(R"({"type":"tool_call","execution_id":"Given","output":"execution-id=zzzzzzzz"})");
    EXPECT_EQ(t->executionId, "Given");
    t = parseAs<ToolCallEvent>(R"({"type":"tool_call","output":"executionid 'short'"})");
    EXPECT_FALSE(t->executionId);
    EXPECT_EQ(t->toolName, "unknown");

    // A blank error counts as none, so a call does not look failed because of spaces. Any other
    // text is kept exactly, with its outer spaces.
    EXPECT_FALSE(parseAs<ToolCallEvent>(R"({"type":"tool_call","error":"   "})")->error);
    EXPECT_EQ(parseAs<ToolCallEvent>(R"({"type":"tool_call","error":" bad "})")->error, " bad ");

    // An approval card needs both awaiting_approval and the needs_approval map. The last check of
    // this group repeats the map without the flag and gets no approval.
    t = parseAs<ToolCallEvent>(R"({"type":"tool_call","awaiting_approval":true,"needs_approval":{"approval_id":"a1"},
                  "block":{"type":"post_draft","draft_id":"d1","platforms":"x"}})");
    ASSERT_TRUE(t->approval);
    EXPECT_EQ((*t->approval)["approval_id"], "a1");
    ASSERT_TRUE(t->postDraft);
    EXPECT_EQ(t->postDraft->draftId, "d1");
    EXPECT_FALSE(parseAs<ToolCallEvent>(R"({"type":"tool_call","needs_approval":{"approval_id":"a1"}})")->approval);

    // A record-video card in the tool's "block" rides along; any other block kind does not.
    t = parseAs<ToolCallEvent>(R"({"type":"tool_call","block":{"type":"record_video","script":" Say hi ","title":" Hello ",
                  "script_id":"s1"}})");
    ASSERT_TRUE(t->recordVideo);
    // Script and title are trimmed on reading.
    EXPECT_EQ(t->recordVideo->script, "Say hi");
    EXPECT_EQ(t->recordVideo->title, "Hello");
    EXPECT_EQ(t->recordVideo->scriptId, "s1");
    // Three near misses: a script in a block of another type, a blank script in the right block,
    // and a script beside the block's place instead of inside it.
    for (const char *other : {R"({"type":"tool_call","block":{"type":"post_draft","script":"x"}})",
                              R"({"type":"tool_call","block":{"type":"record_video","script":"  "}})",
                              R"({"type":"tool_call","script":"Say hi"})"})
        EXPECT_FALSE(parseAs<ToolCallEvent>(other)->recordVideo) << other;
}

TEST(StreamEventParser, AvatarMatchScoresRoundToTheNearestWhole) {
    auto e = parseAs<AvatarResultsEvent>(R"({"type":"avatar_results","avatar_results":[
        {"avatar_id":"a","match_score":87.6},{"avatar_id":"b","match_score":87.5},{"avatar_id":"c","match_score":87.4},
        {"avatar_id":"d","matchScore":0.6},{"avatar_id":"e","match_score":-2.6},{"avatar_id":"f","match_score":91},
        {"avatar_id":"g","match_score":"90"}]})");
    // Halves round up here, so 87.5 gives 88 while 87.4 gives 87, and -2.6 goes to -3, the nearest
    // whole. The text "90" is not converted and leaves the score absent. Both match_score and
    // matchScore are read.
    const std::optional<qint64> expected[] = {88, 88, 87, 1, -3, 91, std::nullopt};
    // The loop below indexes expected by avatar, so a different count has to stop the test first.
    ASSERT_EQ(e->avatars.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < e->avatars.size(); ++i)
        EXPECT_EQ(e->avatars[i].matchScore, expected[i]) << e->avatars[i].avatarId.toStdString();
    // Writing back uses the rounded score, not the 87.6 that came in.
    EXPECT_EQ(e->avatars[0].toJson()["match_score"], 88);
}

// Converting a double beyond the range of qint64 is undefined in C++, so such numbers have to be
// held at the nearest end before the conversion.
TEST(StreamEventParser, NumbersOutOfRangeAreHeldAtTheEnds) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max(), kMin = std::numeric_limits<qint64>::min();
    struct Case { const char *number; std::optional<qint64> width, score; };
    // 9.3e18 lies just above the largest qint64, about 9.22e18, and 18446744073709551615 fits only
    // an unsigned 64-bit integer. The lowest qint64 itself must pass unchanged. The last row shows
    // the two rules side by side: 2.5 is cut to 2 as a width but rounded to 3 as a score.
    const Case cases[] = {
        {"1e300", kMax, kMax},
        {"-1e300", kMin, kMin},
        {"9.3e18", kMax, kMax},
        {"18446744073709551615", kMax, kMax},
        {"-9223372036854775808", kMin, kMin},
        {"2.5", 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const std::string n = c.number;
        // The number is pasted in as text so that the JSON parser picks its type, integer,
        // unsigned or floating. The joined string lives until the end of the full expression, so
        // c_str() stays valid during the call.
        auto m = parseAs<MediaGeneratedEvent>(("{\"type\":\"media_generated\",\"width\":" + n + ",\"height\":" + n + "}").c_str());
        EXPECT_EQ(m->width, c.width);
        EXPECT_EQ(m->height, c.width);
        auto a = parseAs<AvatarResultsEvent>(
            ("{\"type\":\"avatar_results\",\"avatars\":[{\"match_score\":" + n + "},{\"matchScore\":" + n + "}]}").c_str());
        ASSERT_EQ(a->avatars.size(), 2);
        EXPECT_EQ(a->avatars[0].matchScore, c.score);
        EXPECT_EQ(a->avatars[1].matchScore, c.score);
    }
}

TEST(StreamEventParser, LinesNestedTooDeepAreRefusedWithTheFormatError) {
    // A list nested `levels` deep inside the "sources" list, and the same under an unknown type
    // (kept whole as the raw map) and under a tool call's approval card (copied whole).
    struct Shape { const char *head, *tail; };
    const Shape shapes[] = {
        {R"({"type":"sources","sources":[)", "]}"},
        {R"({"type":"never_heard_of","x":[)", "]}"},
        {R"({"type":"tool_call","needs_approval":{"approval_id":"a1","x":[)", "]}}"},
    };
    // The shape's head already opens one list, so 2 levels in the first shape give
    // {"type":"sources","sources":[[[]]]}. The brackets balance, which leaves depth as the only
    // reason for a refusal.
    const auto line = [](const Shape &shape, int levels) {
        return QByteArray(shape.head) + QByteArray(levels, '[') + QByteArray(levels, ']') + shape.tail;
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.head);
        // parseJson does not throw for such a line. It returns a discarded value, and fromSse
        // turns that into the EventFormatError expected here.
        for (int levels : {20000, 100000})
            EXPECT_THROW(AnswerEngineEvent::fromSse(std::nullopt, parseJson(line(shape, levels))), EventFormatError) << levels;
        // Well inside the limit the same shape is an ordinary event.
        EXPECT_NO_THROW(AnswerEngineEvent::fromSse(std::nullopt, parseJson(line(shape, 8))));
    }
    // At the limit the line still reads: the map, "sources" and the nested lists make the depth.
    const Json atLimit = parseJson(line(shapes[0], kMaxJsonDepth - 2));
    // The map and the "sources" list use two levels, hence kMaxJsonDepth - 2 for the rest. One
    // level more is discarded, as checked below.
    ASSERT_FALSE(atLimit.is_discarded());
    auto s = AnswerEngineEvent::fromSse(std::nullopt, atLimit);
    ASSERT_TRUE(s->as<SourcesEvent>());
    EXPECT_EQ(s->as<SourcesEvent>()->sources.size(), 1);
    EXPECT_TRUE(parseJson(line(shapes[0], kMaxJsonDepth - 1)).is_discarded());
    const Json unknownAtLimit = parseJson(line(shapes[1], kMaxJsonDepth - 2));
    EXPECT_EQ(AnswerEngineEvent::fromSse(std::nullopt, unknownAtLimit)->as<UnknownEvent>()->raw, unknownAtLimit);
    // A line cut off in the middle ends in the same error as one nested too deep, so a caller
    // needs only one handler.
    EXPECT_THROW(AnswerEngineEvent::fromSse(std::nullopt, parseJson(QByteArrayLiteral("{\"type\":"))), EventFormatError);
}

TEST(StreamEventParser, MediaKinds) {
    struct Case { std::optional<QString> kind; const char *url; const char *expected; };
    // Neither the given kind nor the address wins every time. "clip" stays a video although the
    // file is a .png, but "photo" gives way to an .mp4 address. Case and outer blanks are ignored,
    // a kind outside the known ones passes through in lower case, and with neither a kind nor a
    // telling extension the result is "unknown".
    const Case cases[] = {
        {QStringLiteral("clip"), "https://x/a.png", "video"},
        {QStringLiteral(" Song "), "", "music"},
        {std::nullopt, " HTTPS://X/A.MP3 ", "music"},
        {QStringLiteral("Sticker"), "https://x/a", "sticker"},
        {std::nullopt, "https://x/a", "unknown"},
        {QStringLiteral("photo"), "https://x/a.mp4", "video"},
        {QStringLiteral("thumbnail_image"), "", "image"},
    };
    for (const Case &c : cases) EXPECT_EQ(normalizeAgentMediaKind(c.kind, QString::fromLatin1(c.url)), c.expected) << c.url;

    // The address sits one map deeper, under url.url. Its .MP3 ending makes this music, which is
    // why the id is also read as musicId. The width 3.9 is cut to 3, and localOnly set to true
    // counts even though local_only says false.
    auto m = parseAs<MediaGeneratedEvent>(R"({"type":"media_generated","media":{"url":{"url":"https://x/a.MP3"},"id":"m1","width":3.9,
                       "local_only":false,"localOnly":true,"context":{"a":1}}})");
    EXPECT_EQ(m->mediaType, "music");
    EXPECT_EQ(m->musicId, "m1");
    EXPECT_EQ(m->width, 3);
    EXPECT_TRUE(m->localOnly);
    EXPECT_TRUE(m->context);
    // The flat stored form keeps its kind.
    m = parseAs<MediaGeneratedEvent>(R"({"type":"media_generated","media_type":"image","url":"https://x/a"})");
    EXPECT_EQ(m->mediaType, "image");
}

TEST(StreamEventParser, SourcesShapes) {
    // Flattens the groups into one string for comparison: "/" between groups, ";" between the
    // sources of a group, "|" between title and link.
    auto groups = [](const char *json) {
        QStringList out;
        // The event is held in a variable because the loop walks a member of it. Looping over the
        // call's result directly could leave the list dangling.
        const auto event = parseAs<SourcesEvent>(json);
        for (const auto &g : event->sources) {
            QStringList titles;
            for (const Source &s : g) titles << s.title + "|" + s.link;
            out << titles.join(u';');
        }
        return out.join(u'/');
    };
    // A list of plain strings becomes a single source titled "a, b". Once an element is itself a
    // list, each element forms its own group, and maps mixed with strings share one group. A lone
    // string is one source, while a number gives none and does not raise.
    EXPECT_EQ(groups(R"({"type":"sources","sources":["a","b"]})"), "a, b|");
    EXPECT_EQ(groups(R"({"type":"sources","sources":[[{"title":"a","url":"u"}],"b"]})"), "a|u/b|");
    EXPECT_EQ(groups(R"({"type":"sources","sources":[{"title":"a","link":"l"},"b"]})"), "a|l;b|");
    EXPECT_EQ(groups(R"({"type":"sources","sources":"one"})"), "one|");
    EXPECT_EQ(groups(R"({"type":"sources","sources":[]})"), "");
    EXPECT_EQ(groups(R"({"type":"sources","sources":5})"), "");
}

TEST(StreamEventParser, FinalResponse) {
    // Blank content is passed over in favour of the output.
    auto f = parseAs<FullResponseEvent>(R"({"type":"final_response","content":" ","output":"Done."})");
    EXPECT_EQ(f->text, "Done.");
    // The step with the video tool replaces the answer "x" by the notice that generation has
    // started. The text "no" for insufficient_credits reads as false and does not raise.
    f = parseAs<FullResponseEvent>(R"({"type":"fullResponse","answer":"x","intermediateSteps":[{"action":{"tool":"Automated_Video_Generation_Tool"}}],
                  "brake":{"reason":"rounds"},"insufficient_credits":"no","stopped":true})");
    EXPECT_TRUE(f->text.startsWith("Video generation has started"));
    EXPECT_TRUE(f->brake);
    EXPECT_FALSE(f->insufficientCredits);
    EXPECT_TRUE(f->stopped);
    // This step has a tool name without the _Tool ending and carries an observation, and the
    // content stands as it came.
    f = parseAs<FullResponseEvent>(
        R"({"type":"final_response","content":"x","intermediateSteps":[{"action":{"tool":"automated_video_generation"},"observation":"ok"}]})");
    EXPECT_EQ(f->text, "x");
}

TEST(StreamEventParser, SafeImage) {
    struct Case { const char *in; bool kept; };
    // Web addresses pass in any letter case, and so do plain relative paths. Parent steps,
    // absolute paths, network shares and other schemes are dropped. "C:a.png" has no slash at all,
    // so looking for slashes alone would let this drive path through.
    const Case cases[] = {
        {"https://x/a.png", true}, {"HTTP://x/a.png", true}, {"img/a.png", true},
        {"../a.png", false}, {"/tmp/a.png", false}, {"\\\\srv\\a.png", false}, {"C:a.png", false},
        {"data:image/png;base64,AA", false}, {"file:///home/me/a.png", false}, {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const Json v = c.in;
        EXPECT_EQ(ThinkingStep::_safeImage(&v).has_value(), c.kept) << c.in;
    }
    const Json number = 5;
    EXPECT_FALSE(ThinkingStep::_safeImage(&number));
}

TEST(StreamEventParser, FollowupCleaning) {
    struct Case { QString in; QString out; };
    // U+00E2 is the byte E2 read as a character. The UTF-8 bytes of a curly apostrophe are E2 80
    // 99, and read one by one they arrive as the three characters joined in a case below, which
    // must become a plain apostrophe.
    const QString a(QChar(0x00E2));
    // Only one leading marker is removed: "- Quick actions: x" loses its dash and keeps the rest.
    // Escapes that arrive as a backslash and a letter turn into spaces or quotes, zero-width
    // characters vanish, and a run of white space, no-break space included, shrinks to one space.
    const Case cases[] = {
        {QStringLiteral("Quick actions: **Try this**"), QStringLiteral("Try this")},
        {QStringLiteral("- Do it"), QStringLiteral("Do it")},
        {QStringLiteral("- Quick actions: x"), QStringLiteral("Quick actions: x")},
        {QStringLiteral("Itâ€™s â€œgoodâ€\u009D"), QStringLiteral("It's \"good\"\u009D")},
        {QStringLiteral("a\\nb\\tc\\r\\\"d\\'"), QStringLiteral("a b c\"d'")},
        {QStringLiteral("x\u200B\uFEFFy \u00A0\n z"), QStringLiteral("xy z")},
        {a + QChar(0x80) + QChar(0x99) + "s", QStringLiteral("'s")},
        {QStringLiteral("wait â\u0080 then"), QStringLiteral("wait — then")},
    };
    for (const Case &c : cases) EXPECT_EQ(FollowupEvent::_sanitizeText(c.in), c.out) << c.in.toStdString();
}

} // namespace
