// A long thread read from its end back to its first turn, by the scroll bar's track and by the
// keyboard alone: a new person signs up and opens a stored thread of ten long replies with
// code, from the sidebar. Clicks in the bar's track above the thumb go up until the first turn
// shows, the window drawing all the while and memory low. From a code block's "Copy", Ctrl+End
// goes back to the end and Page Up up to the first turn; End goes back, and Home up again.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "drawing_watch.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"
#include "services/chat/agent_chat_storage_service.h"
#include "run_task.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMemoryLimitMb = 500;

QString question(int turn) { return QStringLiteral("Question number %1 about the garden").arg(turn, 2, 10, QLatin1Char('0')); }

// Ten turns, each a long reply of paragraphs and code, as a model writes them.
AgentChatConversation longThread() {
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_long_garden");
    thread.title = QStringLiteral("The long garden thread");
    const qint64 start = 1'760'000'000'000'000;
    thread.createdAt = platform::Timestamp::fromMicros(start);
    for (int turn = 1; turn <= 10; ++turn) {
        QString reply = QStringLiteral("Here is a long answer for turn %1.\n\n").arg(turn);
        for (int part = 0; part < 6; ++part) {
            for (int p = 0; p < 4; ++p)
                reply += QStringLiteral("The beds want water early in the day and the soil a little loose; a paragraph that wraps over "
                                        "several lines at the column's width, as a real answer does, part %1.%2.\n\n").arg(part).arg(p);
            reply += QStringLiteral("```python\ndef water(bed, litres=%1):\n    for row in bed.rows:\n        row.pour(litres)\n    return bed\n```\n\n").arg(part + 2);
        }
        AgentChatMessage asked;
        asked.id = QStringLiteral("m_q%1").arg(turn);
        asked.role = QStringLiteral("user");
        asked.content = question(turn);
        asked.timestamp = platform::Timestamp::fromMicros(start + turn * 120'000'000LL);
        AgentChatMessage answered;
        answered.id = QStringLiteral("m_a%1").arg(turn);
        answered.role = QStringLiteral("assistant");
        answered.content = reply;
        answered.timestamp = platform::Timestamp::fromMicros(start + turn * 120'000'000LL + 30'000'000LL);
        thread.messages << asked << answered;
    }
    thread.updatedAt = thread.messages.last().timestamp;
    return thread;
}

class ThreadReader {
public:
    ThreadReader(Walk &walk, QQuickWindow *window, QQuickItem *list) : _walk(walk), _window(window), _list(list) {}

    // The first turn's question lies inside the thread's viewport.
    bool firstTurnShows() const {
        const QRectF view = _list->mapRectToScene(QRectF(0, 0, _list->width(), _list->height()));
        bool seen = false;
        visit(_list, [&](QQuickItem *item) {
            if (seen) return true;
            if (item->property("text").toString() == question(1))
                seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(view);
            return seen;
        });
        return seen;
    }
    bool atEnd() const {
        const qreal end = _list->property("originY").toReal() + _list->property("contentHeight").toReal() - _list->height();
        return _list->property("contentY").toReal() >= end - 1;
    }
    QString where() const {
        return QStringLiteral("contentY %1, originY %2, contentHeight %3, rows %4")
            .arg(_list->property("contentY").toReal())
            .arg(_list->property("originY").toReal())
            .arg(_list->property("contentHeight").toReal())
            .arg(_list->property("count").toInt());
    }
    // A frame drawn after an action: the window still draws.
    void drawn(const DrawingWatch &watch, int before, const char *after) {
        EXPECT_TRUE(_walk.waitFor([&] { return watch.frames() > before; }, 10s)) << "no frame after " << after << "; " << where().toStdString();
    }
    // Presses `key` until the first turn shows; false after `limit` presses.
    bool pressUntilFirstTurn(const DrawingWatch &watch, Qt::Key key, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (firstTurnShows()) return true;
            const int before = watch.frames();
            QTest::keyClick(_window, key);
            drawn(watch, before, "a key");
            QTest::qWait(60);
        }
        return firstTurnShows();
    }

private:
    Walk &_walk;
    QQuickWindow *_window;
    QQuickItem *_list;
};

TEST(ThreadScrollWalk, TheTrackAndTheKeysReachTheFirstTurnOfALongThread) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    QQuickWindow *window = app.window;
    Walk walk(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("long.thread@example.com"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runTask(AgentChatStorageService::saveConversation(longThread())).ok);

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.click("agentThread_chat_long_garden");
    QQuickItem *list = walk.wait("chat_thread");
    ASSERT_TRUE(list);
    ThreadReader reader(walk, window, list);
    ASSERT_TRUE(walk.waitFor([&] { return list->property("count").toInt() >= 20 && walk.find(QStringLiteral("code_copy_button"), list); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return reader.atEnd(); })) << "the thread opens at its end; " << reader.where().toStdString();
    walk.shot("s01-opened");

    DrawingWatch watch(window, 8s, kMemoryLimitMb, "ThreadScrollWalk");
    // The bar stands in the gutter beside the column, its thumb at the end.
    QQuickItem *bar = walk.wait("chat_thread_scrollbar");
    ASSERT_TRUE(bar);
    QTest::mouseMove(window, Walk::middleOf(bar));
    // Clicks in the track halfway between its top and the thumb, until the first turn shows.
    bool reached = false;
    for (int click = 0; click < 30 && !(reached = reader.firstTurnShows()); ++click) {
        const QRectF track = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        const qreal thumbTop = track.top() + bar->property("position").toReal() * track.height();
        // The first clicks halfway up the track, as a person aims at the middle of the thread.
        const qreal y = click < 3 ? track.top() + track.height() * 0.45 : track.top() + std::max<qreal>(2, (thumbTop - track.top()) / 2);
        const QPoint at(int(track.center().x()), int(y));
        const int before = watch.frames();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        reader.drawn(watch, before, "a click in the track");
        QTest::qWait(120);
    }
    EXPECT_TRUE(reached) << "the track never brought up the first turn; " << reader.where().toStdString();
    walk.shot("s02-track-top");

    // With the keyboard on a code block's "Copy" in view (as Tab puts it there), the keys move the thread.
    const auto focusCopyInView = [&] {
        QQuickItem *copy = nullptr;
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        visit(list, [&](QQuickItem *item) {
            if (!copy && item->objectName() == u"code_copy_button" &&
                view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
                copy = item;
            return copy != nullptr;
        });
        ASSERT_TRUE(copy) << "no code block's Copy in view; " << reader.where().toStdString();
        copy->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(copy->hasActiveFocus());
    };
    const auto toEnd = [&](Qt::KeyboardModifiers modifiers) {
        focusCopyInView();
        if (HasFatalFailure()) return;
        QTest::keyClick(window, Qt::Key_End, modifiers);
        ASSERT_TRUE(walk.waitFor([&] { return reader.atEnd() && !reader.firstTurnShows(); }, 10s))
            << "End did not reach the end; " << reader.where().toStdString();
        QTest::qWait(200);
        focusCopyInView();
    };
    toEnd(Qt::ControlModifier);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(reader.pressUntilFirstTurn(watch, Qt::Key_PageUp, 80)) << "Page Up: " << reader.where().toStdString();
    walk.shot("s03-page-up-top");
    toEnd(Qt::NoModifier);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(reader.pressUntilFirstTurn(watch, Qt::Key_Home, 10)) << "Home: " << reader.where().toStdString();
    walk.shot("s04-home-top");

    // Left at its first turn, the thread opened again from the list opens at its end.
    walk.click("header_new_chat");
    walk.click("agentThread_chat_long_garden");
    ASSERT_TRUE(walk.waitFor([&] { return list->property("count").toInt() >= 20 && reader.atEnd() && !reader.firstTurnShows(); }, 30s))
        << "the thread opened again did not open at its end; " << reader.where().toStdString();
    EXPECT_LT(watch.peakMb(), kMemoryLimitMb);
}

} // namespace
