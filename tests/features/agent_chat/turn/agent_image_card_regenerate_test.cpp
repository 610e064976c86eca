/*
 * Drives AgentImageCardModel through a regeneration, with scripted hooks standing in for the chat
 * controller. The fixture registers the hooks; they record their arguments in a TakeLog and answer
 * from it. A test gives the card an attachment and a take source, runs the regeneration, then
 * compares what was sent with what the card shows.
 */
#include <gtest/gtest.h>
#include "registered.h"

#include <QPointer>
#include <stdexcept>
#include "features/agent_chat/turn/cards/agent_image_card_model.h"
#include "run_task.h"

using namespace qh;

namespace {

// What the chat controller was asked for, and what it answers.
struct TakeLog {
    // An entry holds, in order, the source, aspect, context as JSON text, url, prompt and
    // references; the tests read them by these positions 0 to 5. Leaving answer unset makes the
    // hook throw.
    QList<QVariantList> calls;
    std::optional<Json> answer;
    QStringList measured;
};

class ImageCardRegenerate : public ::testing::Test {
protected:
    TakeLog log;
    QObject controller;
    void SetUp() override {
        // The hooks capture this pointer by value, since a reference to the local would dangle
        // once SetUp returns.
        TakeLog *l = &log;
        AgentImageCardModel::TakeHooks hooks;
        hooks.addImageTake = [l](QObject *source, QString aspect, std::optional<Json> context, QString url, QString prompt,
                                 QStringList refs) -> QCoro::Task<Json> {
            l->calls << QVariantList{QVariant::fromValue(source), aspect, context ? QString::fromStdString(context->dump()) : "",
                                     url, prompt, refs};
            if (!l->answer) throw std::runtime_error("quota");
            Json answer = *l->answer;  // a copy: QCoro moves what it is given
            co_return answer;
        };
        // Rethrowing is the way to get at the exception's type and text. The "Sorry: " prefix lets
        // a test see that the words shown came through this hook.
        hooks.messageFor = [](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception &x) {
                return QStringLiteral("Sorry: ") + x.what();
            }
        };
        hooks.measureAspect = [l](QString url) -> QCoro::Task<QString> {
            l->measured << url;
            co_return QStringLiteral("4:5");
        };
        takes.emplace(std::make_shared<AgentImageCardModel::TakeHooks>(std::move(hooks)));
    }
    // Ends the registration while log, which the hooks write to, still exists.
    void TearDown() override { takes.reset(); }
    std::optional<test::Registered<AgentImageCardModel::TakeHooks>> takes;

    // The references mix an https address with a file address, so that a test can see which of
    // them is sent. The single take is the same address as the attachment's url.
    static QVariantMap attachment(const QString &aspect) {
        return {{"url", "https://h/a.png"},
                {"title", "Fox"},
                {"context", QVariantMap{{"takes", QVariantList{"https://h/a.png"}}, {"takeIndex", 0}, {"takeCount", 1},
                                        {"prompt", "A fox"}, {"aspectRatio", aspect},
                                        {"references", QVariantList{"https://r/1.png", "file:///etc/passwd"}}}}};
    }
};

} // namespace

TEST_F(ImageCardRegenerate, ANewTakeComesFromTheControllerAndShows) {
    AgentImageCardModel card;
    card.setAttachment(attachment("2:3"));
    EXPECT_FALSE(card.canRegenerate());
    // A complete attachment is not enough to regenerate; the card also needs the object that the
    // take is asked from.
    card.setTakeSource(&controller);
    ASSERT_TRUE(card.canRegenerate());
    EXPECT_EQ(card.pickerValue(), "Same as this image");

    // The answer's takeIndex 1 counts from zero, so the card moves to b.png and reads "2 / 2".
    log.answer = Json{{"takes", Json::array({"https://h/a.png", "https://h/b.png"})}, {"takeIndex", 1}, {"takeCount", 2},
                      {"prompt", "A red fox"}};
    card.setPromptText("A red fox");
    test::runTask(card.runRegenerate());
    ASSERT_EQ(log.calls.size(), 1);
    const QVariantList &call = log.calls[0];
    EXPECT_EQ(call[0].value<QObject *>(), &controller);
    EXPECT_EQ(call[1].toString(), "4:5");  // 2:3 is not offered: the shown picture was measured
    EXPECT_TRUE(call[2].toString().contains("\"aspectRatio\":\"2:3\""));
    EXPECT_EQ(call[3].toString(), "https://h/a.png");
    EXPECT_EQ(call[4].toString(), "A red fox");
    EXPECT_EQ(call[5].toStringList(), QStringList{"https://r/1.png"});
    EXPECT_EQ(log.measured, QStringList{"https://h/a.png"});
    EXPECT_EQ(card.shownUrl(), "https://h/b.png");
    EXPECT_EQ(card.barText(), "2 / 2");
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.regenerateLabel(), "Regenerate");
}

TEST_F(ImageCardRegenerate, ChosenAspectAndFailureWords) {
    AgentImageCardModel card;
    card.setAttachment(attachment("1:1"));
    card.setTakeSource(&controller);
    // A choice made in the picker wins over the stored 1:1 and needs no measuring. As log.answer
    // is unset, the hook throws "quota" and the card has to keep its old picture.
    card.chooseAspect("16:9");
    EXPECT_EQ(card.pickerValue(), "16:9");
    test::runTask(card.runRegenerate());
    ASSERT_EQ(log.calls.size(), 1);
    EXPECT_EQ(log.calls[0][1].toString(), "16:9");
    EXPECT_EQ(log.calls[0][4].toString(), "A fox");  // an untouched field sends the stored prompt
    EXPECT_TRUE(log.measured.isEmpty());
    EXPECT_EQ(card.error(), "Sorry: quota");
    EXPECT_EQ(card.shownUrl(), "https://h/a.png");
}
