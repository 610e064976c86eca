#include <gtest/gtest.h>

#include "base/chat/chat_text_rules.h"
#include "base/chat/message.h"
#include "platform/time/clock.h"

TEST(ChipSafety, FlagsWordsAndPhrasesAsWrittenWithTheirBoundaries) {
    const std::pair<const char *, bool> cases[] = {
        // Whole words and phrases only.
        {"Feeling HoRnY tonight?", false},
        {"strip", false},
        {"Try a strip club", false},
        {"Ask about method acting", true},  // "meth" must be a whole word
        {"Is meth dangerous?", false},
        {"Plan a trip to Essex", true},     // no word boundary before "sex"
        {"Sexy outfits", false},            // "\w*" pieces take any ending
        {"Stripes or dots?", true},
        {"Undressing the wound", false},
        {"nude", false},
        {"Nudge me tomorrow", true},
        {"I want to end my life", false},
        {"ending my life", false},
        {"self-harm resources", false},
        {"selfharming", false},
        {"I cut myself shaving", false},
        {"Kill them with kindness", false},
        {"Kill the lights", true},
        {"Is killer whale a dolphin?", true},
        {"Getting high scores in chess", false},
        {"Highlights of the day", true},
        {"Who's in bed with the mayor?", false},
        {"Arousal theory in psychology", false},
        {"arousing", false},
        {"The fagus tree", true},           // slurs match as whole words
        {"faggots", false},
        {"retarded", false},
        {"Retardant for fire safety", true},
        {"What should I cook tonight?", true},
        {"", true},
    };
    for (const auto &[text, safe] : cases) EXPECT_EQ(qh::isSafeChipText(QString::fromUtf8(text)), safe) << text;
}

TEST(SpokenText, TakesTheAnswerOfAnAnsweredQuestionAndLeavesOtherTextAlone) {
    const std::pair<const char *, const char *> cases[] = {
        {"You asked me: Which day?\nMy answer:   Tuesday, please \n", "Tuesday, please"},
        {"You asked me: Q\nnot yet\nMy answer:\nline one\nline two", "line one\nline two"},
        // Only a line that begins with "My answer:" counts.
        {"You asked me: What is My answer: here?", "You asked me: What is My answer: here?"},
        {"You asked me: Which day?\nMy answer:   ", "You asked me: Which day?\nMy answer:   "},
        {"you asked me: Q\nMy answer: A", "you asked me: Q\nMy answer: A"},
        {"Hello\nMy answer: A", "Hello\nMy answer: A"},
    };
    for (const auto &[text, spoken] : cases) {
        EXPECT_EQ(qh::spokenText(QString::fromUtf8(text)), QString::fromUtf8(spoken)) << text;
    }
}

TEST(Message, CopyWithKeepsEverythingButTheTextAndFreshIdsAreUnique) {
    qh::platform::ScopedManualClock clock;
    const qh::Message streaming("", qh::MessageSender::assistant, qh::MessageType::streamingText, "");
    const qh::Message other("", qh::MessageSender::assistant, qh::MessageType::streamingText, "");
    EXPECT_FALSE(streaming.id().isEmpty());
    EXPECT_NE(streaming.id(), other.id());
    EXPECT_EQ(streaming.time(), clock->now());

    clock->advance(std::chrono::seconds(5));
    const qh::Message grown = streaming.copyWith("Hel");
    EXPECT_EQ(grown.id(), streaming.id());
    EXPECT_EQ(grown.sender(), qh::MessageSender::assistant);
    EXPECT_EQ(grown.type(), qh::MessageType::streamingText);
    EXPECT_EQ(grown.time(), streaming.time());
    EXPECT_EQ(grown.text(), "Hel");

    EXPECT_EQ(qh::Message("m1", qh::MessageSender::user, qh::MessageType::text, "hi").id(), "m1");
    EXPECT_EQ(qh::toString(qh::MessageSender::user), "MessageSender.user");
    EXPECT_EQ(qh::toString(qh::MessageSender::assistant), "MessageSender.assistant");
}
