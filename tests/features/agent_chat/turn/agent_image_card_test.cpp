/*
 * Exercises AgentImageCardState without any QML: its input is a url, a title and a JSON context,
 * and the results are read back as labels, indexes and ratios. The first tests cover paging and
 * the texts derived from the context. The later ones run a regeneration with coroutine hooks and
 * check what is sent, how the answer is shown and which message a failure leaves.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/cards/agent_image_card.h"
#include "run_task.h"

using namespace qh;

namespace {

// The url differs from the takes the tests use, so a test can tell whether the card shows a take
// or falls back to the input's own picture.
AgentImageCardState::Input picture(Json context) {
    AgentImageCardState::Input in;
    in.url = "https://h/original.png";
    in.title = "Generated Image";
    in.context = std::move(context);
    in.canRegenerate = true;
    return in;
}

TEST(AgentImageCard, PagesThroughTakes) {
    AgentImageCardState card;
    // takeIndex counts from zero: 2 is the third address and reads "3 / 3", with nothing further
    // to page to.
    card.setInput(picture({{"takes", {"https://h/1.png", "https://h/2.png", "https://h/3.png"}}, {"takeIndex", 2}, {"takeCount", 3}}));
    EXPECT_EQ(card.shownUrl(), "https://h/3.png");
    EXPECT_EQ(card.barText(), "3 / 3");
    EXPECT_TRUE(card.canPageBack());
    EXPECT_FALSE(card.canPageForward());
    card.pick(1);
    EXPECT_EQ(card.barText(), "2 / 3");
    // An index outside the three takes is ignored, so the card stays on 1.
    card.pick(7);
    EXPECT_EQ(card.shownIndex(), 1);

    AgentImageCardState short_;
    // The context claims two takes but lists one address, so paging is not shown.
    short_.setInput(picture({{"takes", {"https://h/1.png"}}, {"takeCount", 2}}));
    EXPECT_FALSE(short_.showsPaging());
    AgentImageCardState single;
    single.setInput(picture({{"isEdit", true}}));
    EXPECT_EQ(single.barText(), "Edit");
    EXPECT_EQ(single.shownUrl(), "https://h/original.png");
}

TEST(AgentImageCard, AspectsReferencesAndTitles) {
    AgentImageCardState card;
    Json refs = Json::array();
    // Eight web references are followed by a local path. The label counts 8, so the path is left
    // out, and the note says that 6 of them are used.
    for (int i = 0; i < 8; ++i) refs.push_back("https://h/r" + std::to_string(i) + ".png");
    refs.push_back("/local.png");
    card.setInput(picture({{"aspectRatio", "2:3"}, {"references", refs}, {"prompt", " a fox "}}));
    EXPECT_EQ(card.pickerValue(), "Same as this image");
    EXPECT_EQ(card.pickerMenu().first(), "Same as this image");
    EXPECT_EQ(card.pickerMenu().size(), 8);
    EXPECT_EQ(card.referencesLabel(), "References \u00B7 8");
    EXPECT_EQ(card.referencesNote(), "Regenerate uses the first 6.");
    EXPECT_DOUBLE_EQ(card.aspectValue(), 2.0 / 3.0);
    // The title here is the generic "Generated Image", so the download is named after the trimmed
    // prompt.
    EXPECT_EQ(card.downloadTitle(), "a fox");

    AgentImageCardState odd;
    // A zero width gives no usable ratio, so the value falls back to 16:9.
    odd.setInput(picture({{"aspectRatio", "0:5"}}));
    EXPECT_DOUBLE_EQ(odd.aspectValue(), 16.0 / 9.0);
    AgentImageCardState none;
    none.setInput(picture(Json::object()));
    EXPECT_DOUBLE_EQ(none.waitingAspect(), 1.0);
    EXPECT_EQ(none.referencesNote(), "None yet \u2014 add one to steer likeness, which a prompt alone cannot.");
    auto titled = picture(Json::object());
    titled.title = " Harbour at dawn ";
    none.setInput(titled);
    EXPECT_EQ(none.downloadTitle(), "Harbour at dawn");
}

TEST(AgentImageCard, RegenerationSendsTheFirstSixAndMeasuresAnUnsupportedAspect) {
    AgentImageCardState card;
    Json refs = Json::array();
    for (int i = 0; i < 8; ++i) refs.push_back("https://h/r" + std::to_string(i) + ".png");
    const Json stored = {{"aspectRatio", "2:3"}, {"references", refs}, {"prompt", "a fox"},
                         {"takes", {"https://h/1.png"}}, {"takeCount", 1}};
    card.setInput(picture(stored));
    card.setPromptText("   ");  // an emptied field sends the stored prompt
    QString sentPrompt, sentAspect;
    QStringList sentRefs;
    AgentImageCardState::Hooks hooks;
    // An empty measurement means the picture's shape is unknown. As 2:3 cannot be sent either, the
    // aspect sent becomes 1:1.
    hooks.measureAspect = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    hooks.regenerate = [&](QString p, QStringList r, QString a) -> QCoro::Task<Json> {
        sentPrompt = p;
        sentRefs = r;
        sentAspect = a;
        co_return Json{{"takes", {"https://h/1.png", "https://h/2.png"}}, {"takeIndex", 1}, {"takeCount", 2}, {"prompt", "a fox"}};
    };
    test::runTask(card.runRegenerate(hooks, [] { return true; }));
    EXPECT_EQ(sentPrompt, "a fox");
    EXPECT_EQ(sentRefs.size(), 6);
    EXPECT_EQ(sentAspect, "1:1");
    EXPECT_EQ(card.barText(), "2 / 2");
    EXPECT_FALSE(card.busy());

    // The thread stores the new take: the card reads the stored context again.
    Json caughtUp = stored;
    // The stored context now has three takes against the two of the answer, so a count of 3 shows
    // that the new input replaced the answer.
    caughtUp["takes"] = {"https://h/1.png", "https://h/2.png", "https://h/3.png"};
    caughtUp["takeCount"] = 3;
    card.setInput(picture(caughtUp));
    EXPECT_EQ(card.takeCount(), 3);
}

TEST(AgentImageCard, RegenerationFailuresStayInTheTray) {
    AgentImageCardState card;
    card.setInput(picture(Json::object()));
    AgentImageCardState::Hooks hooks;
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is then
    // kept in the task and comes out where it is awaited, not at the call.
    hooks.regenerate = [](QString, QStringList, QString) -> QCoro::Task<Json> {
        throw std::runtime_error("quota");
        co_return Json();
    };
    // There is no prompt in the context or in the field, so the run stops with its own message.
    // The second run has a prompt and reaches the hook, whose "quota" is replaced by a general
    // text.
    test::runTask(card.runRegenerate(hooks, [] { return true; }));
    EXPECT_EQ(card.error(), QString("Write a prompt first."));
    card.setPromptText("a boat");
    test::runTask(card.runRegenerate(hooks, [] { return true; }));
    EXPECT_EQ(card.error(), QString("The picture could not be made. Try again."));
    EXPECT_FALSE(card.busy());
}

} // namespace
