/*
 * Checks a prompt contract against chat requests: `breaches()` returns one text for each demand a
 * request fails, and `someMeets()` tells whether a recorded request of the contract's kind meets
 * it. Both tests share one sample request, used as parsed JSON in the first and as a recorded body
 * in the second.
 */
#include <gtest/gtest.h>

#include "prompt_contract.h"

using qh::Json;
using qh::test::PromptContract;

namespace {

// A beat asked with the story so far: instructions, the opening, a line and its beat, the move.
const Json kRequest = Json::parse(R"({
  "model": "m",
  "messages": [
    {"role": "system", "content": "You are the storyteller. The character: ai_message: You again."},
    {"role": "assistant", "content": "The lamp flickers."},
    {"role": "user", "content": "Hello Nell"},
    {"role": "assistant", "content": "Nell nods."},
    {"role": "user", "content": [{"type": "text", "text": "Stay"}, {"type": "image_url", "image_url": {"url": "x"}}]}
  ],
  "tools": [{"type": "function", "function": {"name": "journal"}}]
})");

} // namespace

TEST(PromptContract, NamesWhatARequestLacks) {
    // Fields a case leaves out stay empty and demand nothing, so each breach comes from the fields
    // it names. In the out-of-order case "Nell nods" is found in the fourth message; only the last
    // message follows, and that is not history, so "Hello Nell" counts as missing although it was
    // said earlier.
    const struct {
        const char *what;
        PromptContract contract;
        QStringList breaches;  // a text each breach must hold, in order; none when it is met
    } cases[] = {
        {"met", {.kind = "beat", .fromPerson = {"Stay"}, .earlier = {"The lamp", "Hello Nell", "Nell nods"}, .carries = {"storyteller"}, .tools = {"journal"}}, {}},
        {"the person's words only in another role", {.kind = "beat", .fromPerson = {"The lamp"}}, {"no message of the person holds \"The lamp\""}},
        {"history found only in the instructions", {.kind = "beat", .earlier = {"You again"}}, {"the history lacks \"You again\""}},
        {"the last message is not history", {.kind = "beat", .earlier = {"Stay"}}, {"the history lacks \"Stay\""}},
        {"history out of order", {.kind = "beat", .earlier = {"Nell nods", "Hello Nell"}}, {"the history lacks \"Hello Nell\""}},
        {"a placeholder that must not be sent", {.kind = "beat", .never = {"(none)", "flickers"}}, {"a message holds \"flickers\""}},
        {"a tool not offered", {.kind = "beat", .tools = {"journal", "recall"}}, {"the tool recall is not offered"}},
    };
    for (const auto &c : cases) {
        const QStringList got = c.contract.breaches(kRequest);
        // The counts must agree before the loop pairs the texts by index.
        ASSERT_EQ(got.size(), c.breaches.size()) << c.what << ": " << got.join(" | ").toStdString();
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i].startsWith("beat: ")) << c.what;
            EXPECT_TRUE(got[i].contains(c.breaches[i])) << c.what << ": " << got[i].toStdString();
        }
    }
    // This contract demands nothing, yet a request without messages is a breach in itself.
    EXPECT_FALSE(PromptContract{.kind = "beat"}.breaches(Json::object()).isEmpty()) << "a request without messages";
}

TEST(PromptContract, SomeRequestOfItsKindMustMeetIt) {
    qh::test::RecordedRequest beat;
    beat.body = QByteArray::fromStdString(kRequest.dump());
    qh::test::RecordedRequest other;
    other.body = R"({"messages":[{"role":"system","content":"You write songs."},{"role":"user","content":"Rain"}]})";
    const PromptContract storyteller{.kind = "beat", .recognisedBy = "You are the storyteller", .fromPerson = {"Stay"}};
    // The unrelated request does not spoil the result; one that is recognised and meets the
    // contract is enough.
    EXPECT_TRUE(qh::test::someMeets({other, beat}, storyteller));
    EXPECT_FALSE(qh::test::someMeets({other}, storyteller)) << "never asked";
    PromptContract typed = storyteller;
    typed.fromPerson = {"Rain"};
    // "Rain" is the person's text only in the song request, which lacks the recognising words; the
    // storyteller request is recognised but does not hold it.
    EXPECT_FALSE(qh::test::someMeets({other, beat}, typed)) << "the words went to another kind of prompt";
}
