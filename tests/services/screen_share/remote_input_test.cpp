#include <gtest/gtest.h>
#include "platform/time/clock.h"
#include "services/screen_share/remote_input.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Writes down every event it is asked to inject.
class RecordingBackend : public InputBackend {
public:
    struct Log {
        QStringList events;
        bool trusted = true;
        std::optional<QRectF> window;
        int windowReads = 0;
    };
    explicit RecordingBackend(std::shared_ptr<Log> log) : _log(std::move(log)) {}
    bool trusted() const override { return _log->trusted; }
    std::optional<QRectF> mainDisplayBounds() override { return QRectF(0, 0, 1920, 1080); }
    std::optional<QRectF> windowBounds(qint64) override {
        ++_log->windowReads;
        return _log->window;
    }
    void moveTo(QPointF p) override { _log->events << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y()); }
    void button(int b, bool down) override { _log->events << QStringLiteral("b%1 %2").arg(b).arg(down ? "down" : "up"); }
    void key(quint32 sym, bool down) override {
        _log->events << QStringLiteral("k%1 %2").arg(sym, 0, 16).arg(down ? "down" : "up");
    }
    void unicode(char32_t c) override { _log->events << QStringLiteral("u%1").arg(quint32(c), 0, 16); }

private:
    std::shared_ptr<Log> _log;
};

class RemoteInputTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    std::shared_ptr<RecordingBackend::Log> log = std::make_shared<RecordingBackend::Log>();
    RemoteInput input{std::make_unique<RecordingBackend>(log)};
    QStringList take() { return std::exchange(log->events, {}); }
};

TEST(RemoteInputMapping, FractionsLandInsideTheArea) {
    const QRectF area(100, 50, 200, 100);
    const struct {
        double x, y, px, py;
    } cases[] = {{0, 0, 100, 50}, {1, 1, 299, 149}, {0.5, 0.5, 200, 100}, {-3, 7, 100, 149}, {NAN, 0.25, 100, 75}};
    for (const auto &c : cases) {
        const QPointF p = RemoteInput::mapNormalised(c.x, c.y, area);
        EXPECT_EQ(p, QPointF(c.px, c.py)) << c.x << "," << c.y;
    }
    // An empty area counts as one point.
    EXPECT_EQ(RemoteInput::mapNormalised(1, 1, QRectF(10, 10, 0, 0)), QPointF(10, 10));
}

TEST(RemoteInputMapping, ClicksCountWhenCloseInTimeAndPlace) {
    ClickCounter c;
    const auto at = [](qint64 ms) { return platform::Timestamp::fromMillis(1'000'000 + ms); };
    EXPECT_EQ(c.down(1, at(0), 10, 10), 1);
    EXPECT_EQ(c.down(1, at(400), 14, 6), 2);
    EXPECT_EQ(c.down(1, at(900), 14, 6), 3);   // 500 ms after the last press
    EXPECT_EQ(c.down(1, at(1401), 14, 6), 1);  // too late
    EXPECT_EQ(c.down(3, at(1500), 14, 6), 1);  // another button
    EXPECT_EQ(c.down(3, at(1600), 20, 6), 1);  // too far
}

TEST(RemoteInputMapping, ChordsBecomeModifiersAndOneKey) {
    const quint32 ctrl = 0xffe3, alt = 0xffe9, shift = 0xffe1, super = 0xffeb;
    const struct {
        const char *text;
        std::optional<KeyChord> chord;
    } cases[] = {
        {"ctrl+v", KeyChord{{ctrl}, 'v'}},
        {"shift+ctrl+V", KeyChord{{ctrl, shift}, 'v'}},  // fixed order, letters lower-cased
        {"cmd+alt+Tab", KeyChord{{ctrl, alt}, 0xff09}},  // a Mac viewer's Command is Control here
        {"win+shift+F5", KeyChord{{shift, super}, 0xffc2}},
        {"shift+Insert", KeyChord{{shift}, 0xff63}},
        {"ctrl+shift", KeyChord{{ctrl, shift}, std::nullopt}},
        {"ctrl+space", KeyChord{{ctrl}, 0x20}},
        {"ctrl+F13", std::nullopt},
        {"ctrl+return", std::nullopt},  // key names are exact
        {"ctrl+é", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(RemoteInput::chordOf(QString::fromUtf8(c.text)), c.chord) << c.text;
}

TEST(RemoteInputTexts, AChordReadsAsItsModifiersThenItsKey) {
    EXPECT_EQ(RemoteInput::chordOf("shift+ctrl+V")->toString(), "ctrl+shift+key118");
    EXPECT_EQ(RemoteInput::chordOf("win+alt")->toString(), "alt+super");
}

TEST_F(RemoteInputTest, ButtonsPressAtThePointAndReleaseAllLetsGo) {
    input.configure(0, 0, 0, 0);  // the main display
    EXPECT_EQ(input.area(), QRectF(0, 0, 1920, 1080));
    input.buttonDown(3, 0.5, 0.5);
    input.buttonDown(1, 0.5, 0.5);
    input.moveTo(1, 1);
    EXPECT_EQ(take(), QStringList({"move 960,540", "b3 down", "move 960,540", "b1 down", "move 1919,1079"}));
    input.releaseAll();
    EXPECT_EQ(take(), QStringList({"move 960,540", "b3 up", "b1 up", "kffe3 up", "kffe9 up", "kffe1 up", "kffeb up"}));
    EXPECT_TRUE(input.heldButtons().isEmpty());
    // Nothing held: only the modifiers are let go, and the pointer is not moved.
    input.releaseAll();
    EXPECT_EQ(take(), QStringList({"kffe3 up", "kffe9 up", "kffe1 up", "kffeb up"}));
}

TEST_F(RemoteInputTest, WheelUnitsBecomeNotchesWithACarry) {
    input.configure(0, 0, 100, 100);
    input.wheel(60, 0, 0);
    EXPECT_TRUE(take().isEmpty());  // half a notch is kept
    input.wheel(60, 0, 0);
    EXPECT_EQ(take(), QStringList({"move 0,0", "b4 down", "b4 up"}));
    input.scroll(-1, 0, 0);
    EXPECT_EQ(take(), QStringList({"move 0,0", "b5 down", "b5 up"}));
    input.wheel(0, 0, 0, 240);
    EXPECT_EQ(take(), QStringList({"move 0,0", "b7 down", "b7 up", "b7 down", "b7 up"}));
    double carry = 0;
    EXPECT_EQ(RemoteInput::notches(carry, -300), -2);
    EXPECT_EQ(carry, -60);
}

TEST_F(RemoteInputTest, TextGoesOutByCharacterWithLineBreaksAsReturn) {
    input.typeText(QString::fromUtf8("a\r\nb\r\rc\t\xF0\x9F\x98\x80"));
    EXPECT_EQ(take(), QStringList({"u61", "kff0d down", "kff0d up", "u62", "kff0d down", "kff0d up", "kff0d down",
                                   "kff0d up", "u63", "kff09 down", "kff09 up", "u1f600"}));
    input.pressCombo("ctrl+shift+v");
    EXPECT_EQ(take(), QStringList({"kffe3 down", "kffe1 down", "k76 down", "k76 up", "kffe1 up", "kffe3 up"}));
    input.pressNamed("Enter");
    input.pressNamed("F13");
    EXPECT_EQ(take(), QStringList({"kff0d down", "kff0d up"}));
}

TEST_F(RemoteInputTest, AFollowedWindowIsReadAtMostEveryQuarterSecond) {
    log->window = QRectF(500, 400, 100, 100);
    input.configure(0, 0, 1920, 1080, 42);
    input.moveTo(0, 0);
    input.moveTo(0, 0);
    EXPECT_EQ(log->windowReads, 1);
    log->window = QRectF(600, 400, 100, 100);
    clock->advance(251ms);
    input.moveTo(0, 0);
    EXPECT_EQ(log->windowReads, 2);
    EXPECT_EQ(take(), QStringList({"move 500,400", "move 500,400", "move 600,400"}));
    // A window that is gone leaves the last area.
    log->window.reset();
    clock->advance(251ms);
    input.moveTo(0, 0);
    EXPECT_EQ(take(), QStringList({"move 600,400"}));
}

TEST_F(RemoteInputTest, BlockersAreCachedForTwoSecondsAndRecheckForgetsThem) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    bool locked = true;
    input.setLockProbeForTesting([&] { return locked; });
    EXPECT_EQ(input.inputBlockerKind(), InputBlockerKind::locked);
    EXPECT_EQ(input.inputBlocker(), "This computer is locked. Remote control cannot reach the lock screen; unlock it on the computer.");
    locked = false;
    EXPECT_EQ(input.inputBlockerKind(), InputBlockerKind::locked);
    clock->advance(2001ms);
    EXPECT_EQ(input.inputBlockerKind(), InputBlockerKind::none);
    log->trusted = false;
    input.recheck();
    EXPECT_EQ(input.inputBlockerKind(), InputBlockerKind::notTrusted);
    EXPECT_TRUE(input.inputBlocker()->contains("XTEST"));
}

} // namespace
