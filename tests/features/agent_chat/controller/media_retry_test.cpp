/*
 * Checks what retrying a media step leads to: showing a finished result, following a generation
 * that still runs, or offering the question again. An empty optional means there is nothing to
 * ask; a text is the question to offer. The documents have to be written before resolve(), which
 * runs the controller's task and settles the work that follows.
 */
#include <gtest/gtest.h>
#include "media_test_support.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

class MediaRetry : public test::MediaChatTest {
protected:
    std::optional<QString> resolve(const QString &executionId, const QString &tool = QStringLiteral("image_generation")) {
        auto resolving = chat->resolveRetryOrGetPrompt(executionId, tool);
        std::optional<QString> prompt = runTask(std::move(resolving));
        settle();
        return prompt;
    }
};

TEST_F(MediaRetry, AFinishedLedgerEntryShowsTheImageAndGeneratesNothing) {
    // The capital in "Completed" does not stand in the way here, unlike in the process document.
    serverSet("users/u1/generated_media/img1", {{"status", "Completed"}, {"type", "image"}, {"url", "https://i/1.png"}});
    EXPECT_EQ(resolve("img1"), std::nullopt);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://i/1.png");
}

TEST_F(MediaRetry, AGenerationStillRunningIsFollowedAgain) {
    serverSet("generation_processes/img2", {{"status", "processing"}});
    EXPECT_EQ(resolve("img2", QString()), std::nullopt);
    ASSERT_TRUE(step("img2"));
    EXPECT_EQ(step("img2")->resultPreview, C::MediaRetryChecking);
    EXPECT_EQ(step("img2")->status, "running");
    // An empty tool name means an image.
    EXPECT_EQ(chat->pendingMediaGenerations().value("img2"), "image_generation");
}

TEST_F(MediaRetry, AFailedOrUnknownGenerationOffersTheLastQuestion) {
    const struct {
        const char *id;
        // A null value means that the document is not written at all. In f1 the ledger's failure
        // outweighs both its own address and a process that still runs; in f2 the mixed-case
        // process status alone decides.
        Json ledger;
        Json process;
    } cases[] = {
        {"f1", Json{{"status", "failed"}, {"url", "https://i/x.png"}}, Json{{"status", "processing"}}},
        {"f2", Json(), Json{{"status", "Timed_Out"}}},
        {"f3", Json(), Json()},
        {"a/b", Json(), Json()},
    };
    for (const auto &c : cases) {
        if (!c.ledger.is_null()) serverSet(QStringLiteral("users/u1/generated_media/") + c.id, c.ledger);
        if (!c.process.is_null()) serverSet(QStringLiteral("generation_processes/") + c.id, c.process);
        EXPECT_EQ(resolve(c.id), std::optional<QString>("make it")) << c.id;
        EXPECT_FALSE(chat->pendingMediaGenerations().contains(c.id)) << c.id;
    }
    // Without a person's message the question of the turn is offered; without either, nothing.
    chat->setCurrentConversation(std::nullopt);
    EXPECT_EQ(resolve("f3"), std::nullopt);
}

} // namespace
