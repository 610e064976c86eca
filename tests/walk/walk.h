#pragma once
// A person's hands and eyes on the running application: finds what the screen shows by its
// objects, clicks and types as the mouse and keyboard would, and saves screenshots on request.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QUrl>

#include <QQmlApplicationEngine>

#include "fake_model_provider.h"
#include "prompt_contract.h"
#include "fake_server.h"
#include "native/main_window.h"
#include "platform/channels/messenger.h"
#include "platform/os/pickers.h"
#include "platform/registry/navigator.h"
#include "ahead_clock.h"

namespace qh::test {

// The seven chakra scores of a journal analysis, all a little above the middle.
inline Json steadyChakras() {
    Json out = Json::array();
    for (const char *name : {"Crown Chakra", "Third Eye Chakra", "Throat Chakra", "Heart Chakra", "Solar Plexus Chakra",
                             "Sacral Chakra", "Root Chakra"})
        out.push_back({{"name", name}, {"score", 0.2}, {"engaged", true}, {"attributes", {"steady"}}, {"explanation", "Because."}});
    return out;
}

// The objects a person can see: visible, not transparent, with a size.
inline bool shown(const QQuickItem *item) {
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0 && item->height() > 0;
}

inline void visit(QQuickItem *item, const std::function<bool(QQuickItem *)> &f) {
    if (!item || !shown(item)) return;
    if (f(item)) return;
    for (QQuickItem *child : item->childItems()) visit(child, f);
}

// Points this process's home and XDG folders at `home`: the second half of a walk, restarted
// over the first half's home folder.
inline void useHome(const QString &home) {
    const char *vars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    const char *sub[] = {"", "/.local/share", "/.config", "/.cache", "/.local/state"};
    for (int i = 0; i < 5; ++i) qputenv(vars[i], (home + QString::fromLatin1(sub[i])).toUtf8());
}

// The clock every walk's app runs on: the real one, which a walk moves ahead while it waits
// for what the app does only after a timer (the splash's wait for a stored sign-in, the
// sign-in poll, a heartbeat). Installed once per process, at the first app start, and never
// taken down: the app's services keep reading it.
platform::AheadClock &walkClock();

class Walk {
public:
    explicit Walk(QQuickWindow *window) : _window(window) {}
    QQuickWindow *window() const { return _window; }

    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const {
        QQuickItem *found = nullptr;
        visit(under ? under : _window->contentItem(), [&](QQuickItem *item) {
            if (found) return true;
            if (item->objectName() == name) found = item;
            return found != nullptr;
        });
        return found;
    }
    // The first shown item whose objectName starts with `prefix`.
    QQuickItem *findPrefix(const QString &prefix, QQuickItem *under = nullptr) const {
        QQuickItem *found = nullptr;
        visit(under ? under : _window->contentItem(), [&](QQuickItem *item) {
            if (found) return true;
            if (item->objectName().startsWith(prefix)) found = item;
            return found != nullptr;
        });
        return found;
    }
    // A shown answer button of an approval card, by what it says.
    QQuickItem *answerButton(const QString &label) const {
        static const QRegularExpression answer(QStringLiteral("_(approve|allow|once|run|reject|deny)$"));
        QQuickItem *found = nullptr;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            if (found) return true;
            if (answer.match(item->objectName()).hasMatch() && says(item, label)) found = item;
            return found != nullptr;
        });
        return found;
    }
    static bool says(QQuickItem *item, const QString &label) {
        bool seen = false;
        visit(item, [&](QQuickItem *inner) {
            const QVariant value = inner->property("text");
            if (!value.isValid()) return seen;
            seen = seen || value.toString().trimmed() == label;
            return seen;
        });
        return seen;
    }

    // Shown text items holding `text`, anywhere on the screen.
    bool showsText(const QString &text) const {
        bool seen = false;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            const QVariant value = item->property("text");
            if (value.isValid() && value.toString().contains(text)) seen = true;
            return seen;
        });
        return seen;
    }

    // What is on screen, for a failure's message.
    QString screen() const {
        QStringList names;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            if (!item->objectName().isEmpty()) names << item->objectName();
            return false;
        });
        QStringList texts;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            const QString text = item->property("text").toString().simplified();
            if (!text.isEmpty() && !texts.contains(text)) texts << text;
            return false;
        });
        const platform::Page *top = platform::Navigator::instance().top();
        return QStringLiteral("route %1; shown: %2\n  texts: %3")
            .arg(top ? top->name : QStringLiteral("(none)"), names.join(u' '), texts.join(QStringLiteral(" | ")));
    }

    QQuickItem *wait(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        QQuickItem *item = nullptr;
        waitFor([&] { return (item = find(name)) != nullptr; }, limit);
        if (!item) ADD_FAILURE() << "never shown: " << name.toStdString() << "\n  " << screen().toStdString();
        return item;
    }
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // QH_WALK_SLOW stretches every wait, for runs under a memory checker.
        const int stretch = std::max(1, qEnvironmentVariableIntValue("QH_WALK_SLOW"));
        const auto end = std::chrono::steady_clock::now() + limit * stretch;
        while (!done()) {
            // A walk that has failed for good (a click outside the window) ends there, not at the
            // limit of every wait that follows.
            if (::testing::Test::HasFatalFailure()) return false;
            if (std::chrono::steady_clock::now() > end) return false;
            QTest::qWait(25);
        }
        return true;
    }

    // waitFor, moving the walk's clock `step` ahead at each poll: for what the app does after a
    // timer, which then runs at about ten times the speed of real time. Timers the moves pass
    // fire as they would have in time; only the waiting is shorter.
    bool waitAhead(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                   std::chrono::milliseconds step = std::chrono::milliseconds(250)) {
        return waitFor([&] {
            if (done()) return true;
            walkClock().skip(step);
            return false;
        }, limit);
    }

    // Waits out page transitions (a moving page takes no clicks) and layouts still moving the
    // item.
    // The item may be rebuilt meanwhile (a list refreshed under it): then this returns early and
    // the pointer given is gone.
    void settle(QQuickItem *item) {
        const QPointer<QQuickItem> alive(item);
        waitFor([&] {
            QQuickItem *stack = find(QStringLiteral("rootStack"));
            if (stack && stack->property("busy").toBool()) return false;
            // A pane's own navigator blocks presses while its page fades in, as the root does.
            for (QQuickItem *up = alive ? alive->parentItem() : nullptr; up; up = up->parentItem())
                if (up->inherits("QQuickStackView") && up->property("busy").toBool()) return false;
            return true;
        });
        // Still across several polls: on a loaded machine one frame of an animation can take
        // longer than a poll, and two equal readings in a row would stop half way.
        QPointF last(-1, -1);
        int stillPolls = 0;
        waitFor([&] {
            if (!alive) return true;
            const QPointF now = alive->mapToScene(QPointF(0, 0));
            stillPolls = now == last ? stillPolls + 1 : 0;
            last = now;
            return stillPolls >= 4;
        });
    }

    // A click in the middle of the item, as the mouse would; an item below or above the window
    // is scrolled to first, as a person would.
    void click(QQuickItem *item) {
        ASSERT_TRUE(item);
        const QPointer<QQuickItem> alive(item);
        settle(item);
        ASSERT_TRUE(alive) << "the item went away before it came to rest";
        bringIntoWindow(alive);
        ASSERT_TRUE(alive) << "the item went away while it was scrolled to";
        pressMiddle(alive);
    }
    // By name, the item is looked up again when the one found was rebuilt while settling.
    void click(const QString &name) {
        clickFound([&] { return wait(name); }, name);
    }
    // The item lookUp finds, found again when a list rebuilt it while it settled.
    void clickFound(const std::function<QQuickItem *()> &lookUp, const QString &what) {
        for (int tries = 0; tries < 3; ++tries) {
            const QPointer<QQuickItem> alive(lookUp());
            ASSERT_TRUE(alive) << what.toStdString();
            settle(alive);
            if (alive) bringIntoWindow(alive);
            if (alive) return pressMiddle(alive);
        }
        FAIL() << what.toStdString() << " kept being rebuilt";
    }
    void pressMiddle(QQuickItem *item) {
        const QPoint at = middleOf(item);
        ASSERT_TRUE(reachable(item, at)) << outsideWindow("click on", item, at);
        QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(30);
    }
    // Rests the mouse over the item (rows show some buttons only then).
    void hover(QQuickItem *item) {
        ASSERT_TRUE(item);
        const QPointer<QQuickItem> alive(item);
        settle(item);
        ASSERT_TRUE(alive) << "the item went away before it came to rest";
        bringIntoWindow(alive);
        ASSERT_TRUE(alive) << "the item went away while it was scrolled to";
        const QPoint at = middleOf(alive);
        ASSERT_TRUE(reachable(alive, at)) << outsideWindow("hover over", alive, at);
        QTest::mouseMove(_window, at);
        QTest::qWait(60);
    }
    // Whether a point of the window's own coordinates lies in it: the window system drops a
    // press anywhere else, and the walk would wait for what it never asked.
    bool inWindow(QPointF at) const { return QRectF(0, 0, _window->width(), _window->height()).contains(at); }
    static QPoint middleOf(QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The scrolling area around the item that `at` lies outside of, if any: a press there lands
    // on whatever is drawn over the area's edge (the composer under the chat's list), not on it.
    static QQuickItem *areaMissed(QQuickItem *item, QPointF at) {
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable") && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(at))
                return up;
        return nullptr;
    }
    bool reachable(QQuickItem *item, QPointF at) const { return inWindow(at) && !areaMissed(item, at); }
    std::string outsideWindow(const char *what, QQuickItem *item, QPoint at) const {
        const QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
        QString where = QStringLiteral("the window (%1x%2)").arg(_window->width()).arg(_window->height());
        if (inWindow(at))
            if (QQuickItem *area = areaMissed(item, at))
                where = QStringLiteral("its scrolling area %1").arg(area->objectName().isEmpty() ? QStringLiteral("(unnamed)") : area->objectName());
        return QStringLiteral("the %1 %2 at %3, %4 falls outside %5; %6")
            .arg(QLatin1String(what), name)
            .arg(at.x()).arg(at.y()).arg(where, screen())
            .toStdString();
    }
    void hover(const QString &name) { hover(wait(name)); }

    // Turns the mouse wheel over the item's scrolling area until the item is in the window,
    // as a person scrolls to what they want to click.
    void scrollTo(QQuickItem *item) {
        ASSERT_TRUE(item);
        const QRectF whole(0, 0, _window->width(), _window->height());
        // The nearest area that scrolls up and down (a sideways strip inside it does not).
        QQuickItem *area = item->parentItem();
        while (area && !(area->inherits("QQuickFlickable") &&
                         area->property("contentHeight").toReal() > area->height() + 1))
            area = area->parentItem();
        // In the window is not enough inside a scrolling area: its edge clips what lies under it.
        const auto inWindow = [&] { return whole.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))); };
        // Nothing scrolls yet: a sheet may still be rising into the window.
        if (!area) waitFor(inWindow, std::chrono::seconds(5));
        if (!area && inWindow()) return;
        ASSERT_TRUE(area) << "nothing scrolls " << item->objectName().toStdString();
        for (int turn = 0, rests = 0; turn < 60 && rests < 100; ++turn) {
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const QRectF view = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
            if (box.top() >= view.top() && box.bottom() <= view.bottom()) {
                // A click on a page still gliding only stops it: wait until it rests.
                if (!area->property("moving").toBool()) return;
                QTest::qWait(40);
                --turn;
                ++rests;
                continue;
            }
            // In the middle, where a person's pointer rests, even over a strip that scrolls sideways.
            const QPointF at = view.center();
            turnWheel(at, QPoint(0, box.bottom() > view.bottom() ? -120 : 120));
            QTest::qWait(40);
        }
        ADD_FAILURE() << "could not scroll to " << item->objectName().toStdString() << " in " << area->objectName().toStdString()
                      << " (contentY " << area->property("contentY").toReal() << " of " << area->property("contentHeight").toReal()
                      << ", height " << area->height() << ", originY " << area->property("originY").toReal() << ", item at "
                      << item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).bottom() << ")";
    }

    // An item whose middle is outside the window or its scrolling area is scrolled to; one
    // without anything to scroll is left where it is, for the click's own check to refuse.
    void bringIntoWindow(QQuickItem *item) {
        if (reachable(item, middleOf(item))) return;
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable") && up->property("contentHeight").toReal() > up->height() + 1)
                return scrollTo(item);
    }

    // One notch of the mouse wheel at a point of the window. Stamped as a device stamps it: a
    // Flickable takes the time since the last turn for its speed and ignores a turn without one.
    void turnWheel(const QPointF &at, QPoint angleDelta) {
        if (!_inputClock.isValid()) _inputClock.start();
        _lastInputTime = std::max(_lastInputTime + 1, quint64(_inputClock.elapsed()) + 1);
        QWheelEvent wheel(at, _window->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(_lastInputTime);
        QCoreApplication::sendEvent(_window, &wheel);
    }

    // Clicks into the field and types, key by key.
    void type(QQuickItem *field, const QString &text) {
        ASSERT_TRUE(field);
        click(field);
        for (const QChar c : text) QTest::keyClick(_window, c.toLatin1());
        QTest::qWait(30);
    }
    void type(const QString &name, const QString &text) { type(wait(name), text); }
    void key(Qt::Key key) {
        QTest::keyClick(_window, key);
        QTest::qWait(30);
    }

    // With QH_WALK_SHOTS set to a folder, saves what the window shows there (for a person to look at).
    void shot(const QString &name) {
        const QString folder = qEnvironmentVariable("QH_WALK_SHOTS");
        if (folder.isEmpty()) return;
        // Once the picture has come to rest: no frame drawn for 100 ms (a fade or a rising sheet
        // draws one every few), or after 400 ms for what never rests (a spinner, a playing clip).
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        const QMetaObject::Connection drawn =
            QObject::connect(_window, &QQuickWindow::frameSwapped, _window, [&sinceFrame] { sinceFrame.restart(); });
        QElapsedTimer waited;
        waited.start();
        while (sinceFrame.elapsed() < 100 && waited.elapsed() < 400) QTest::qWait(10);
        QObject::disconnect(drawn);
        QDir().mkpath(folder);
        _window->grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    QString route() const {
        const platform::Page *top = platform::Navigator::instance().top();
        return top ? top->name : QString();
    }

private:
    QQuickWindow *_window;
    QElapsedTimer _inputClock;
    quint64 _lastInputTime = 0;
};

// The model endpoint the person configured: a fake OpenAI-compatible server, named to the app
// through its model settings for as long as this lives. It answers whatever it is sent, so a
// walk names what the model must have received: each required contract is met by some request
// of its kind by the time the endpoint goes (the walk fails with the breaches otherwise).
class ConfiguredModelEndpoint {
public:
    ConfiguredModelEndpoint();
    // Served on another address than loopback: for a server on another (test) host.
    explicit ConfiguredModelEndpoint(const QString &host);
    ~ConfiguredModelEndpoint();
    FakeModelProvider &provider() { return _provider; }
    void require(PromptContract contract) { _required.append(std::move(contract)); }
    // Checks the contracts now; the destructor checks those still unchecked.
    void verify();

private:
    FakeServer _endpoint;
    FakeModelProvider _provider{_endpoint};
    QList<PromptContract> _required;
};

// The browser the app opens for sign-in: the page address is all it gets.
// The folder dialog, while it lives: the person picks `folder` (nothing when it is empty).
class FolderPickerStandIn final : public platform::Pickers {
public:
    explicit FolderPickerStandIn(QString chosen = {}) : folder(std::move(chosen)) { platform::Pickers::setCurrent(this); }
    ~FolderPickerStandIn() override { platform::Pickers::setCurrent(nullptr); }
    QString folder;
    int asked = 0;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFolder(platform::FolderPickRequest) override {
        ++asked;
        const std::optional<QString> chosen = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
        co_return chosen;
    }
};

class SignInBrowserStandIn {
public:
    SignInBrowserStandIn();
    std::function<std::optional<QUrl>()> page() {
        return [this] { return _page; };
    }

private:
    std::optional<QUrl> _page;
};

// Whether an engine warning is the app's own QML fault rather than the network failing a fetch
// a walk points at a made-up address.
bool isAppQmlError(const QString &line);

// The app's own QML errors and warnings (TypeErrors, bindings that cannot assign, binding
// loops) an engine reports while this lives: the walk fails on any when it goes, with the lines.
class QmlErrorWatch {
public:
    explicit QmlErrorWatch(QQmlEngine &engine);
    ~QmlErrorWatch();
    QmlErrorWatch(const QmlErrorWatch &) = delete;
    QmlErrorWatch &operator=(const QmlErrorWatch &) = delete;

private:
    QMetaObject::Connection _hook;
    std::mutex _lock;
    QStringList _lines;
};

// Every press or touch sent to one of the app's windows while this lives (the walks' own mouse
// calls as well as the helpers'): one outside the window fails the walk at once, with where it
// fell, instead of the wait for what the dropped click would have done.
class OutsideClickWatch : public QObject {
public:
    OutsideClickWatch();
    ~OutsideClickWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The application as the program starts it, in this process, with its window.
// QH_WALK_THEME=light|dark: the look the screenshots are taken in, as the person would pick it.
struct RunningApp {
    platform::channels::Messenger nativeEnd;
    platform::channels::Messenger messenger;
    // The executable's end of the channels (window chrome, notification buttons, media keys).
    std::unique_ptr<MainWindow> shell;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    bool start();
    // start(), then the window active: the accessibility bridge tells the focus of an active window only.
    bool startActive();

private:
    OutsideClickWatch _clicks;
    // Last, so that it goes first: what the engine's teardown logs is not the walk's.
    std::unique_ptr<QmlErrorWatch> _errors;
};

// The restart of a walk: runs `test` (its second half) in a new process of this program, which
// finds the first half's home folder in `homeVariable`; the variables in `without` are left out.
void restartInChild(const char *homeVariable, const QString &home, const QString &test, const QStringList &without = {});

// The browser's half of sign-in, once the app has asked for the page: a new account for
// `email`, then Allow; returns when the app has signed the person in.
void allowInBrowser(Walk &walk, const std::function<std::optional<QUrl>()> &signInPage, const QString &email,
                    bool newAccount = true);

// From the intro to the desktop shell as a new person: a new account through the sign-in page
// the app opens in the browser (`signInPage` is what the app asked the browser to open), then
// onboarding without a photo, the avatar named `avatarName`. Screenshots are named after the steps.
void signUpAndEnter(Walk &walk, const std::function<std::optional<QUrl>()> &signInPage, const QString &email,
                    const QString &avatarName = QStringLiteral("Nova"));
// Its parts: past the splash and the intro to the welcome screen; and, once a new person is
// signed in, onboarding to the desktop shell.
void passIntro(Walk &walk);
void onboardAndEnter(Walk &walk, const QString &avatarName = QStringLiteral("Nova"));
// Past the closing permissions step, where this computer routes to it: until that step or the
// shell shows, then Not now on the step.
void passPermissions(Walk &walk, std::chrono::milliseconds limit = std::chrono::seconds(30));
// The intro's pages turned with its button, one page at a time, until the welcome screen opens.
void turnIntroPages(Walk &walk);
// The signed-in person's id as the app's auth holds it; empty before sign-in.
QString signedInUid();

} // namespace qh::test
