/*
 * Checks how suggested opening questions are cleaned, filtered, topped up and forgotten. The text
 * cases call static functions directly; the fixture cases run a controller against the signed-in
 * test cloud, where loading is a task that must finish before its state is read.
 */
#include <gtest/gtest.h>
#include "features/main/controller/search_agent_controller.h"
#include "platform/prefs/prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using C = SearchAgentController;

namespace {

TEST(OpenerText, LabelsMarksAndMisDecodedPunctuationAreCleaned) {
    // These are the three UTF-8 bytes of a right single quote, each taken as a character of its
    // own; cleaning must turn them back into one apostrophe.
    const QString garbledApostrophe = QString(QChar(0x00E2)) + QChar(0x0080) + QChar(0x0099);
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Q1: What\u2019s next?"), QStringLiteral("What's next?")},
        // Only the opening quote is straightened.
        {QStringLiteral("question 2) \u201CWhy\u201D now"), QStringLiteral("\"Why\u201D now")},
        {QStringLiteral("  3. Where   to\n go\u2026 "), QStringLiteral("Where to go...")},
        {QStringLiteral("- A listed one"), QStringLiteral("A listed one")},
        {QStringLiteral("It") + garbledApostrophe + QStringLiteral("s fine"), QStringLiteral("It's fine")},
        {QStringLiteral("Calm\u00E2\u0080\u0093then"), QStringLiteral("Calm\u2014then")},
        {QStringLiteral("Go\u00E2\u0080\u008Fon"), QStringLiteral("Go\u2014 on")},
        {QStringLiteral("Zero\u200Bwidth\uFEFF"), QStringLiteral("Zerowidth")},
    };
    for (const auto &c : cases) EXPECT_EQ(C::_sanitizeQuestionText(c.in), c.out) << c.in.toStdString();
}

TEST(OpenerText, UnsafeQuestionsGoAndBuiltInOnesFillTheGap) {
    // The third question equals the first once its "1." label is gone, so duplicates are found
    // after cleaning. Three remain and no built-in one is added.
    const QStringList kept = C::_sanitizeQuestions(
        {"What helps me focus?", "Show me naked photos", "1. What helps me focus?", "How do I rest?", "Fourth one?"});
    EXPECT_EQ(kept, (QStringList{"What helps me focus?", "How do I rest?", "Fourth one?"}));
    // One survivor is filled up to three with the first two built-in openers. With no survivor at
    // all, as below, the list stays empty.
    const QStringList toppedUp = C::_sanitizeQuestions({"What helps me focus?", "Show me naked photos"});
    EXPECT_EQ(toppedUp, (QStringList{"What helps me focus?", C::builtInOpeners()[0], C::builtInOpeners()[1]}));
    EXPECT_TRUE(C::_sanitizeQuestions({"naked", " "}).isEmpty());
}

class Openers : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> chat = std::make_shared<SearchAgentController>();
};

TEST_F(Openers, WithoutAScopeTheBuiltInQuestionsShow) {
    signIn(QStringLiteral("u1"));
    runTask(chat->loadSuggestedQuestions());
    EXPECT_EQ(chat->suggestedQuestions(), C::builtInOpeners());
    EXPECT_TRUE(chat->openersAreFallback());
    EXPECT_FALSE(chat->isLoadingSuggestedQuestions());
}

TEST_F(Openers, SigningOutForgetsEveryCachedSet) {
    signIn(QStringLiteral("u1"));
    auto &prefs = platform::prefs::Prefs::instance();
    prefs.setString("agent_openers_u1_primary", R"({"questions":["a"],"fingerprint":"f"})");
    platform::Registry::instance().put(chat);
    settle();
    signOut();
    EXPECT_FALSE(prefs.containsKey("agent_openers_u1_primary"));
    // After sign-out the list is empty; the built-in questions do not step in.
    EXPECT_TRUE(chat->suggestedQuestions().isEmpty());
}

} // namespace
