#include <gtest/gtest.h>
#include "features/cloud_screen/remote_input_sender.h"
#include "features/cloud_screen/remote_typing.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

class Channel : public RtcDataChannel {
public:
    explicit Channel(QString label) : _label(std::move(label)) {}
    QString label() const override { return _label; }
    bool isOpen() const override { return open; }
    void send(const QString &text) override { sent.push_back(parseJson(text.toUtf8())); }
    void close() override { open = false; }
    QString _label;
    bool open = true;
    std::vector<Json> sent;
};

Json move(double x) { return Json{{"t", "touch"}, {"a", 2}, {"x", x}, {"y", 0.5}}; }

class RemoteInputSenderTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    Channel control{"control"}, motion{"motion"};
    RemoteInputSender sender;
    RemoteInputSenderTest() { sender.setChannels(&control, &motion); }
};

TEST(RemoteThrottle, FirstAtOnceLastAfterTheInterval) {
    platform::ScopedManualClock clock;
    std::vector<int> got;
    TrailingThrottle<int> t([&](int v) { got.push_back(v); });
    t.add(1);
    t.add(2);
    t.add(3);
    EXPECT_EQ(got, std::vector<int>({1}));
    clock->advance(16ms);
    EXPECT_EQ(got, std::vector<int>({1, 3}));
    clock->advance(100ms);
    t.add(4);  // a quiet spell: at once again
    t.add(5);
    EXPECT_EQ(got, std::vector<int>({1, 3, 4}));
    t.cancel();  // 5 is dropped
    clock->advance(50ms);
    EXPECT_EQ(got, std::vector<int>({1, 3, 4}));
    t.add(6);
    EXPECT_EQ(got.back(), 6);
}

TEST_F(RemoteInputSenderTest, MovesTakeTheMotionChannelAndEverythingIsNumbered) {
    sender.setHostCaps({"motion", "wheel"});
    sender.sendNow(move(0.1));
    sender.key(66);
    sender.sendNow(Json{{"t", "clipimg"}, {"n", 3}});
    ASSERT_EQ(motion.sent.size(), 1u);
    EXPECT_EQ(motion.sent[0]["n"], 1);
    ASSERT_EQ(control.sent.size(), 3u);
    EXPECT_EQ(control.sent[0], parseJson(R"({"t":"key","a":0,"k":66,"n":2})"));
    EXPECT_EQ(control.sent[1]["n"], 3);
    EXPECT_EQ(control.sent[2]["n"], 3);  // a chunk keeps its count
    EXPECT_TRUE(sender.motionInUse());

    // Without "motion" from the host: no numbers; with the motion channel closed, moves on control.
    sender.setHostCaps({});
    motion.open = false;
    sender.sendNow(move(0.2));
    EXPECT_FALSE(control.sent.back().contains("n"));
    EXPECT_EQ(control.sent.back()["x"], 0.2);
}

TEST_F(RemoteInputSenderTest, APressDropsTheWaitingMoveAndPastesHoldAllButMoves) {
    sender.setChannels(&control, nullptr);
    sender.move(move(0.1));
    sender.move(move(0.2));  // waits in the throttle
    sender.send(Json{{"t", "touch"}, {"a", 0}, {"x", 0.3}, {"y", 0.5}, {"b", 1}});
    clock->advance(50ms);
    ASSERT_EQ(control.sent.size(), 2u);
    EXPECT_EQ(control.sent[0]["x"], 0.1);
    EXPECT_EQ(control.sent[1]["a"], 0);  // the stale move never lands after the press

    sender.holdForPaste();
    sender.send(Json{{"t", "text"}, {"s", "after"}});
    sender.send(move(0.9));
    EXPECT_EQ(control.sent.back()["x"], 0.9);
    EXPECT_EQ(sender.held().size(), 1);
    sender.releasePaste();
    EXPECT_EQ(control.sent.back()["s"], "after");
    EXPECT_TRUE(sender.held().isEmpty());
}

TEST_F(RemoteInputSenderTest, WithoutAnOpenControlChannelInputIsCountedAndDropped) {
    control.open = false;
    for (int i = 0; i < 3; ++i) sender.sendNow(Json{{"t", "text"}, {"s", "x"}});
    EXPECT_EQ(sender.dropped(), 3);
    EXPECT_TRUE(control.sent.empty());
    sender.release();
    sender.sendNow(Json{{"t", "text"}, {"s", "x"}});
    EXPECT_EQ(sender.dropped(), 4);
}

TEST(RemoteTypingText, LineBreaksAndTabsBecomeKeys) {
    QStringList out;
    RemoteTyping typing([&](const QString &c) { out << "combo " + c; }, [&](const RemoteKey &k) { out << "key " + k.name; },
                        [&](const QString &t) { out << "text " + t; });
    EXPECT_FALSE(typing.emitText(""));
    EXPECT_TRUE(typing.emitText(QString::fromUtf8("hi\r\nthere\tyou\ne\xCC\x81")));
    EXPECT_EQ(out, QStringList({"text hi", "key Return", "text there", "key Tab", "text you", "key Return",
                                QString::fromUtf8("text e\xCC\x81")}));
    out.clear();
    EXPECT_FALSE(typing.emitText("plain"));
    EXPECT_EQ(out, QStringList({"text plain"}));
}

TEST(RemoteTypingText, EditsOfTheCaptureBecomeBackspacesTextAndChords) {
    QStringList out;
    RemoteTyping typing([&](const QString &c) { out << "combo " + c; }, [&](const RemoteKey &k) { out << "key " + k.name; },
                        [&](const QString &t) { out << "text " + t; });
    const QString g = RemoteTyping::guard();
    typing.onChanged(g + "ab");
    typing.onChanged(g + "a");
    typing.onChanged(g.left(1));  // a Backspace on an empty field deletes a guard
    EXPECT_EQ(out, QStringList({"text ab", "key BackSpace", "key BackSpace"}));
    EXPECT_EQ(typing.captureText(), g);  // guarded again
    out.clear();
    typing.arm("shift");
    typing.arm("ctrl");
    typing.onChanged(g + "C");
    EXPECT_EQ(out, QStringList({"combo ctrl+shift+c"}));
    EXPECT_EQ(typing.captureText(), g);
    EXPECT_TRUE(typing.takeModsForPress().isEmpty());
}

} // namespace
