/*
 * Drives the carousel viewer against a scripted server with no hooks set, so submitting a slide
 * and polling for its new picture produce real requests. The first test follows one slide from the
 * redo request to the swapped address; the second checks that a 402 answer becomes the text submit
 * returns and that no polling starts. Hooks are set through a static call, so the fixture clears
 * them before each test.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "features/agent_chat/turn/media/carousel_fullscreen_viewer.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

const QString kSlideInfo = QStringLiteral("/api/v1/content-plans/carousel/slide-info");
const QString kRegenerate = QStringLiteral("/api/v1/content-plans/carousel/regenerate-slide");

class CarouselServerTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        CarouselFullscreenViewer::setHooks({});
    }
};

} // namespace

// With no hooks of its own the viewer asks the server: the redo request, then the draft's
// slide info until the new picture is there.
TEST_F(CarouselServerTest, RegeneratingASlideGoesThroughTheServer) {
    CarouselFullscreenViewer viewer;
    viewer.setup("draft-carousel-9", {"https://c/0.jpg", "https://c/old.jpg"}, 1);
    server.on("POST", kRegenerate).replyJson(200, Json{{"success", true}});
    // The swap needs both parts of this answer: an address for slot 1 that differs from the one
    // shown, and a null regen_slot.
    server.on("POST", kSlideInfo)
        .replyJson(200, Json{{"slides", Json::array({Json{{"slot", 1}, {"image_url", "https://c/new.jpg"}}})}, {"regen_slot", nullptr}});

    // A nullopt result means only that the request was accepted; slot 1 stays marked as
    // regenerating until a later poll.
    EXPECT_EQ(runTask(viewer.submit(1, "a calmer sky", "Title", "Sticker", {"https://r/1.jpg"})), std::nullopt);
    const auto sent = server.requestsTo("POST", kRegenerate);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json()["draft_id"], "draft-carousel-9");
    EXPECT_EQ(sent[0].json()["slot"], 1);
    EXPECT_EQ(sent[0].json()["scene_prompt"], "a calmer sky");
    EXPECT_EQ(sent[0].json()["headline"], "Title");
    EXPECT_EQ(sent[0].json()["sticker"], "Sticker");
    EXPECT_EQ(viewer.regeneratingSlot(), 1);

    advance(std::chrono::seconds(CarouselFullscreenViewer::kPollSeconds));
    // The tick's fetch goes over loopback: give it real time to answer.
    for (int i = 0; i < 400 && viewer.regeneratingSlot() != -1; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_EQ(viewer.urls(), (QStringList{"https://c/0.jpg", "https://c/new.jpg"}));
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
    EXPECT_FALSE(viewer.polling());
}

TEST_F(CarouselServerTest, ARefusalComesBackToTheSheet) {
    CarouselFullscreenViewer viewer;
    viewer.setup("draft-carousel-9", {"https://c/0.jpg"}, 0);
    server.on("POST", kRegenerate).replyJson(402, Json{{"detail", "Not enough credits"}});
    EXPECT_EQ(runTask(viewer.submit(0, "p", "t", "c", {})), QString("Not enough credits"));
    EXPECT_EQ(viewer.regeneratingSlot(), -1);
    EXPECT_FALSE(viewer.polling());
}
