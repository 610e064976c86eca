/*
 * Drives RemotePointer through a real RemoteInputSender and reads back the JSON that reaches a
 * recording channel. Time is a manual clock, so the thinning of moves and scrolls is stepped by
 * hand: send events, advance the clock, look at what was sent. The last two tests stand apart from
 * that fixture: one checks how monitor rectangles are scaled into a small map and labelled, the
 * other adds monitors to the source picker's QML while it is open.
 */
#include <gtest/gtest.h>
#include "features/cloud_screen/remote_input_sender.h"
#include "features/cloud_screen/remote_pointer.h"
#include "features/cloud_screen/screen_source_layout.h"
#include "qml_harness.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Open from the start, and keeps each message parsed and in sending order, so tests can check
// single fields.
class PointerChannel : public RtcDataChannel {
public:
    QString label() const override { return QStringLiteral("control"); }
    bool isOpen() const override { return true; }
    void send(const QString &text) override { sent.push_back(parseJson(text.toUtf8())); }
    void close() override {}
    std::vector<Json> sent;
};

class RemotePointerTest : public ::testing::Test {
protected:
    // The 1000 by 500 frame fits the 1000 by 1000 area at scale 1, so a point maps to x / 1000 and
    // (y - 250) / 500: {500, 500} becomes 0.5, 0.5.
    RemotePointerTest() {
        sender.setChannels(&control, nullptr);
        pointer.setFrame(1000, 500);
    }
    using E = RemotePointer::Event;
    void event(E::Kind kind, QPointF at, int buttons, bool shift = false) {
        E e;
        e.kind = kind;
        e.at = at;
        e.buttons = buttons;
        e.shift = shift;
        pointer.pointer(e, area);
    }
    // Shortens each message to its type and a, with b and m added when present. In touch messages
    // a is 0 for a press, 1 for a release and 2 for a move. A message without a shows 9, which is
    // why scroll messages read "scroll9".
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const Json &m : control.sent) {
            std::string k = m.value("t", "") + std::to_string(m.value("a", 9));
            if (m.contains("b")) k += "b" + std::to_string(m.value("b", 0));
            if (m.contains("m")) k += "m" + m["m"].dump();
            out.push_back(k);
        }
        return out;
    }
    // Member order matters. The clock is built first and destroyed last, so the sender and pointer
    // live wholly within manual time; the channel outlives the sender that was given its address,
    // and the pointer is built from the sender.
    platform::ScopedManualClock clock;
    PointerChannel control;
    RemoteInputSender sender;
    RemotePointer pointer{sender, nullptr};
    QSizeF area{1000, 1000};  // the 2:1 frame shows in a band 250 px from the top
};

TEST_F(RemotePointerTest, AClickIsAMoveThenPressThenMoveThenRelease) {
    sender.setHostCaps({QStringLiteral("mods")});
    // No hover came before, so the press has to send its own position first for the remote to
    // click in the right place.
    event(E::Down, {500, 500}, 1, true);
    // buttons is the set still held after the event. With 0 the event doesn't name the button that
    // came up; it follows from the left button having been held before.
    event(E::Up, {500, 500}, 0);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"touch2b0", "touch0b1m[\"shift\"]", "touch2b0", "touch1b1"}));
    EXPECT_DOUBLE_EQ(control.sent[1].value("y", 0.0), 0.5);
    control.sent.clear();
    // Several buttons in one event: left, middle, right, back, forward.
    event(E::Down, {0, 0}, 1 | 2 | 4 | 8 | 16);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"touch2b0", "touch0b1", "touch0b2", "touch0b3", "touch0b8", "touch0b9"}));
    EXPECT_EQ(control.sent[0].value("y", -1.0), 0.0) << "above the picture is clamped to its edge";
}

TEST_F(RemotePointerTest, MovesAreThinnedToOneEvery16msEndingOnTheLast) {
    // 21 hovers in 105 ms would be 21 messages; at 16 ms apart about seven fit, which the bound of
    // 8 allows for. The last hover is at x 200 of 1000, hence 0.2 below.
    for (int i = 0; i <= 20; ++i) {
        event(E::Hover, {double(i * 10), 500}, 0);
        clock->advance(5ms);
    }
    clock->advance(20ms);
    ASSERT_LE(control.sent.size(), 8u);
    EXPECT_EQ(control.sent.back().value("x", 0.0), 0.2);
    // A press drops a move still waiting.
    control.sent.clear();
    // After this pause the hover at 300 goes out at once and the one at 400 has to wait. The press
    // then sends its own move, so a waiting move that still went out would show as a third touch2.
    clock->advance(50ms);
    event(E::Hover, {300, 500}, 0);
    event(E::Hover, {400, 500}, 0);
    event(E::Down, {400, 500}, 1);
    clock->advance(20ms);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"touch2b0", "touch2b0", "touch0b1"}));
}

TEST_F(RemotePointerTest, WheelStepsBecomeNotchesOrScrollMessages) {
    sender.setHostCaps({QStringLiteral("wheel")});
    // 100 pixels make one notch of 120 units with the sign turned over, or 1.2 units a pixel. The
    // message needs the clock to advance before it is looked for.
    pointer.scrollPixels({500, 500}, area, 0, 100, false);
    clock->advance(20ms);
    ASSERT_EQ(control.sent.size(), 1u);
    EXPECT_EQ(control.sent[0].value("dy", 0), -120);
    // Less than a unit waits; nothing is lost.
    control.sent.clear();
    // 0.4 pixels are 0.48 units. Two steps make 0.96 and send nothing; the third makes 1.44, sends
    // 1 and keeps 0.44; two more bring that to 1.40 and send the second message.
    for (int i = 0; i < 2; ++i) {
        pointer.scrollPixels({500, 500}, area, 0, 0.4, false);
        clock->advance(20ms);
    }
    EXPECT_TRUE(control.sent.empty());
    pointer.scrollPixels({500, 500}, area, 0, 0.4, false);
    clock->advance(20ms);
    ASSERT_EQ(control.sent.size(), 1u);
    EXPECT_EQ(control.sent[0].value("dy", 0), -1);
    for (int i = 0; i < 2; ++i) {
        pointer.scrollPixels({500, 500}, area, 0, 0.4, false);
        clock->advance(20ms);
    }
    EXPECT_EQ(control.sent.size(), 2u) << "the fraction left over counts towards the next unit";
    // Shift turns a vertical step sideways.
    control.sent.clear();
    // Sideways the sign is kept: -100 gives dx -120, whereas a vertical +100 gave dy -120.
    pointer.scrollPixels({500, 500}, area, 0, -100, true);
    clock->advance(20ms);
    EXPECT_EQ(control.sent[0].value("dx", 0), -120);
    EXPECT_EQ(control.sent[0].value("dy", 1), 0);
    // Without "wheel": one message a notch, at most five.
    sender.setHostCaps({});
    control.sent.clear();
    // 700 pixels are seven notches, cut to five messages of dy -1 each. They go out at once, with
    // no step of the clock.
    pointer.scrollPixels({500, 500}, area, 0, 700, false);
    EXPECT_EQ(kinds(), std::vector<std::string>(5, "scroll9"));
    EXPECT_EQ(control.sent[0].value("dy", 0), -1);
}

TEST_F(RemotePointerTest, TheTouchCursorZoomsWithinItsLimits) {
    pointer.cursorBy({500, 0}, {1000, 500});
    EXPECT_DOUBLE_EQ(pointer.cursorX(), 1.0);
    // 3 times 3 would be 9 and is held at 4; later 4 times 0.01 would be 0.04 and is raised to 1.
    pointer.pinch(3);
    pointer.pinch(3);
    EXPECT_DOUBLE_EQ(pointer.zoom(), 4);
    // At zoom 4 the 1000 px wide picture is 4000 wide and, scaled about its centre, hangs over by
    // 1500 on each side. The cursor is at the right edge, so the picture shifts left by all of
    // that; it was never moved vertically, so y stays 0.
    EXPECT_EQ(pointer.zoomOffset({1000, 500}), QPointF(-1500, 0)) << "the cursor's point stays in view";
    pointer.pinch(0.01);
    EXPECT_DOUBLE_EQ(pointer.zoom(), 1);
    control.sent.clear();
    pointer.clickRemote(3);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"touch2b0", "touch0b3", "touch1b3"}));
}

TEST(ScreenSourceLayout, MonitorsAreDrawnTheWayTheyStand) {
    ScreenSource a, b, c;
    a.left = 0, a.top = 0, a.width = 1920, a.height = 1080;
    b.left = 1920, b.top = 0, b.width = 1280, b.height = 1024;
    const auto map = ScreenSourceLayout::monitorMap({a, b}, 512);
    EXPECT_DOUBLE_EQ(map.size.width(), 512);  // 512 / 3200 is below 220 / 1080
    ASSERT_EQ(map.tiles.size(), 2);
    // The map's scale is 512 / 3200 = 0.16, so the second monitor, at 1920 on the desktop, is
    // drawn at 307.2.
    EXPECT_EQ(map.tiles[1].topLeft(), QPointF(1920 * 0.16, 0));
    EXPECT_DOUBLE_EQ(map.tiles[0].top(), map.tiles[1].top());
    // This monitor stands left of the first, at negative coordinates. Tiles keep the order of the
    // sources, so the first tile is the one further right. With 10000 px of width on offer the
    // height sets the scale, 220 / 1080.
    c.left = -1280, c.top = 0, c.width = 1280, c.height = 1024;
    const auto left = ScreenSourceLayout::monitorMap({a, c}, 10000);
    EXPECT_DOUBLE_EQ(left.size.height(), 220) << "never taller than the map";
    EXPECT_GT(left.tiles[0].left(), left.tiles[1].left());
    EXPECT_TRUE(ScreenSourceLayout::monitorMap({ScreenSource{}}, 500).tiles.isEmpty());
    EXPECT_EQ(ScreenSourceLayout::tileTitle("Built-in · 1440×900"), "Built-in");
    b.primary = true;
    EXPECT_EQ(ScreenSourceLayout::tileDetail(b), "1280×1024  ·  Primary");
    EXPECT_EQ(ScreenSourceLayout::subtitle(2), "Monitors are shown the way they are arranged.");
    EXPECT_EQ(ScreenSourceLayout::subtitle(1), "Pick a screen or a single window.");
}

TEST(ScreenSourcePicker, AMonitorThatJoinsDrawsWithoutErrors) {
    const auto monitor = [](const char *id, int left) {
        return QVariantMap{{"id", id}, {"label", id}, {"type", "screen"}, {"left", left}, {"top", 0}, {"width", 1920}, {"height", 1080}};
    };
    test::QmlHarness h;
    QObject *root = h.load("CloudScreenSourcePicker.qml", {{"sources", QVariantList{monitor("a", 0)}}, {"currentId", "a"}});
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setProperty("width", 600);
    root->setProperty("height", 500);
    QMetaObject::invokeMethod(root, "open");
    // A frame is drawn with one monitor first, so that the new ones arrive in a picker that is
    // already showing.
    ASSERT_TRUE(h.waitForFrames(1));
    root->setProperty("sources", QVariantList{monitor("a", 0), monitor("b", 1920), monitor("c", 3840)});
    ASSERT_TRUE(h.waitForFrames(1));
    // A binding that fails while the picker updates doesn't fail the property write, so the
    // collected QML errors are what this test rests on.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
