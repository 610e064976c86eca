#include "walk.h"

#include <QProcess>
#include <cmath>
#include <QCoreApplication>
#include <QThread>

#include "app/app_entry.h"
#include "base/cloud/app_cloud.h"
#include "app/app_routes.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/registry/registry.h"
#include "server/model/model_settings.h"
#include "server/sign_in_browser.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/theme/app_theme_service.h"

namespace qh::test {

using namespace std::chrono_literals;

ConfiguredModelEndpoint::ConfiguredModelEndpoint() : ConfiguredModelEndpoint(QStringLiteral("127.0.0.1")) {}

ConfiguredModelEndpoint::ConfiguredModelEndpoint(const QString &host) : _endpoint(host) {
    qputenv(server::ModelSettings::BaseUrlVariable, _provider.baseUrl().toUtf8());
    qputenv(server::ModelSettings::ModelVariable, "fake-model");
}

void ConfiguredModelEndpoint::verify() {
    const QList<RecordedRequest> asked = _provider.requests();
    for (const PromptContract &contract : std::exchange(_required, {})) EXPECT_TRUE(someMeets(asked, contract));
}

ConfiguredModelEndpoint::~ConfiguredModelEndpoint() {
    // A walk that stopped early has its own failure; what it never reached is not another.
    if (!::testing::Test::HasFatalFailure()) verify();
    qunsetenv(server::ModelSettings::BaseUrlVariable);
    qunsetenv(server::ModelSettings::ModelVariable);
}

SignInBrowserStandIn::SignInBrowserStandIn() {
    DesktopGoogleSignIn::setUrlOpenerForTesting([this](const QUrl &url) {
        _page = url;
        return true;
    });
}

platform::AheadClock &walkClock() {
    static auto *clock = [] {
        auto *c = new platform::AheadClock;
        platform::Clock::setCurrent(c);
        return c;
    }();
    return *clock;
}

bool isAppQmlError(const QString &line) {
    // An image fetched from an address a walk made up: the network's answer, not QML. A server
    // of the walk's own that answers with an error still counts.
    static const QRegularExpression madeUpHost(QStringLiteral(": Host \\S+ not found$"));
    return !madeUpHost.match(line).hasMatch();
}

QmlErrorWatch::QmlErrorWatch(QQmlEngine &engine) {
    // Direct: a worker script's errors arrive on its own thread.
    _hook = QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &errors) {
        // Where the person was, for an error without a file (a popup the framework made).
        const platform::Page *top = QThread::currentThread() == qApp->thread() ? platform::Navigator::instance().top() : nullptr;
        const QString where = top ? QStringLiteral(" (on %1)").arg(top->name) : QString();
        const std::lock_guard lock(_lock);
        for (const QQmlError &error : errors)
            if (const QString line = error.toString(); isAppQmlError(line)) _lines << line + where;
    }, Qt::DirectConnection);
}

QmlErrorWatch::~QmlErrorWatch() {
    QObject::disconnect(_hook);
    const std::lock_guard lock(_lock);
    EXPECT_TRUE(_lines.isEmpty()) << "the app logged " << _lines.size() << " QML error(s):\n  "
                                  << _lines.join(QStringLiteral("\n  ")).toStdString();
}

namespace {
void failOutside(QQuickWindow *window, QPointF at, const char *what) {
    FAIL() << what << " at " << at.x() << ", " << at.y() << " falls outside the window (" << window->width() << "x"
           << window->height() << "); " << Walk(window).screen().toStdString();
}
} // namespace

OutsideClickWatch::OutsideClickWatch() { qApp->installEventFilter(this); }

OutsideClickWatch::~OutsideClickWatch() { qApp->removeEventFilter(this); }

bool OutsideClickWatch::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::TouchBegin) return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window) return false;
    const QRectF whole(0, 0, window->width(), window->height());
    for (const QEventPoint &point : static_cast<QPointerEvent *>(event)->points())
        if (!whole.contains(point.position())) {
            failOutside(window, point.position(), type == QEvent::TouchBegin ? "a touch" : "a press");
            break;
        }
    return false;
}

bool RunningApp::start() {
    walkClock();
    messenger.pairWith(nativeEnd);
    loadGraphicsDriverAhead();
    shell = std::make_unique<MainWindow>(nativeEnd);
    // Before the load: errors while the first screens are made count as well.
    _errors = std::make_unique<QmlErrorWatch>(engine);
    if (!runApp(engine, messenger)) return false;
    window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !shell->attach(engine)) return false;
    if (const QString theme = qEnvironmentVariable("QH_WALK_THEME"); !theme.isEmpty())
        if (auto service = platform::Registry::instance().tryFind<AppThemeService>())
            service->setBrightnessModeIndex(int(theme == u"light" ? AppBrightnessMode::light : AppBrightnessMode::dark));
    return true;
}

bool RunningApp::startActive() {
    if (!start()) return false;
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

void restartInChild(const char *homeVariable, const QString &home, const QString &test, const QStringList &without) {
    QProcess restarted;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(homeVariable), home);
    for (const QString &name : without) env.remove(name);
    restarted.setProcessEnvironment(env);
    restarted.setProcessChannelMode(QProcess::ForwardedChannels);
    restarted.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(restarted.waitForFinished(180'000)) << "the restarted app did not finish";
    EXPECT_EQ(restarted.exitCode(), 0) << "the restarted half failed (its output is above)";
}

void allowInBrowser(Walk &walk, const std::function<std::optional<QUrl>()> &signInPage, const QString &email,
                    bool newAccount) {
    // Sign-in in the browser: a new account (or the one made before), then Allow.
    ASSERT_TRUE(walk.waitFor([&] { return signInPage().has_value(); })) << walk.screen().toStdString();
    const QUrl page = *signInPage();
    SignInBrowser browser(page.toString(QUrl::RemovePath | QUrl::RemoveQuery));
    const SignInBrowser::Page form = browser.openUrl(page);
    ASSERT_EQ(form.status, 200);
    const SignInBrowser::Page confirm = browser.credentials(form.csrf, newAccount ? "create" : "sign_in", email, "a long pass phrase 42");
    ASSERT_EQ(confirm.status, 200) << confirm.html.toStdString();
    ASSERT_FALSE(confirm.csrf.isEmpty()) << confirm.html.toStdString();
    const SignInBrowser::Page allowed = browser.post({{"csrf", confirm.csrf}, {"action", "allow"}});
    ASSERT_EQ(allowed.status, 200) << allowed.html.toStdString();
    // The app asks the server every 2 s whether the browser has allowed it: the clock moves
    // ahead until the answer signs the person in, and what follows runs in real time.
    walk.waitAhead([] {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        return auth && auth->currentUser().has_value();
    });
}

QString signedInUid() {
    auto *auth = AppCloud::auth();
    return auth && auth->currentUser() ? auth->currentUser()->uid : QString();
}

void passIntro(Walk &walk) {
    // The splash waits 3 s for a stored sign-in a new person does not have, and holds its
    // minimum time: both on the clock, moved ahead until the first screen opens.
    walk.waitAhead([] {
        const platform::Page *top = platform::Navigator::instance().top();
        return top && top->name != QLatin1String(AppRoutes::Splash);
    });
    // The intro pages, then the welcome screen.
    walk.shot("01-intro");
    turnIntroPages(walk);
    ASSERT_TRUE(walk.wait("welcomeLoginScreen"));
    walk.shot("02-welcome");
}

namespace {
// The intro's page `index` is the one in view and has come to rest at the pager's edge.
bool introPageAtRest(const Walk &walk, int index) {
    QQuickItem *pager = walk.find(QStringLiteral("introPager"));
    if (!pager || pager->property("currentIndex").toInt() != index) return false;
    auto *page = pager->property("currentItem").value<QQuickItem *>();
    return page && std::abs(page->mapToItem(pager, QPointF(0, 0)).x()) < 0.5;
}
} // namespace

void turnIntroPages(Walk &walk) {
    for (int page = 0; page < 8 && !walk.find("welcomeLoginScreen"); ++page) {
        QQuickItem *pager = walk.find(QStringLiteral("introPager"));
        const int from = pager ? pager->property("currentIndex").toInt() : -1;
        walk.click("introButton");
        // The click turns to the next page, or on the last one opens the welcome screen: the
        // next click waits for that, not for a time (a fixed wait cost seconds at every page).
        walk.waitFor([&] { return walk.find("welcomeLoginScreen") != nullptr || introPageAtRest(walk, from + 1); }, 5s);
    }
}

void signUpAndEnter(Walk &walk, const std::function<std::optional<QUrl>()> &signInPage, const QString &email,
                    const QString &avatarName) {
    passIntro(walk);
    if (::testing::Test::HasFatalFailure()) return;

    walk.click("browserSignInButton");
    allowInBrowser(walk, signInPage, email);
    if (::testing::Test::HasFatalFailure()) return;
    onboardAndEnter(walk, avatarName);
}

void onboardAndEnter(Walk &walk, const QString &avatarName) {
    // Onboarding, without a photo.
    walk.type("avatarNameField", avatarName);
    walk.shot("03-avatar-name");
    QQuickItem *next = walk.wait("flowContinue");
    ASSERT_TRUE(next);
    ASSERT_TRUE(walk.waitFor([&] { return next->isEnabled(); })) << "the name is never accepted; " << walk.screen().toStdString();
    // In a small window the step scrolls, and the keyboard's field is brought into view.
    {
        QQuickWindow *window = walk.find("avatarNameField")->window();
        const QSize size = window->size();
        window->resize(1000, 700);
        QQuickItem *scroll = walk.wait("flowScroll");
        ASSERT_TRUE(scroll);
        // Once the step is laid out for the small window: its button inside it.
        ASSERT_TRUE(walk.waitFor([&] { return next->mapToScene(QPointF(0, next->height())).y() <= 700; }));
        for (const char *field : {"ageField", "genderField", "bioField"}) {
            walk.key(Qt::Key_Tab);
            QQuickItem *item = walk.wait(QString::fromLatin1(field));
            ASSERT_TRUE(item);
            ASSERT_TRUE(walk.waitFor([&] {
                const QRectF box = item->mapRectToItem(scroll, QRectF(0, 0, item->width(), item->height()));
                QQuickItem *focus = window->activeFocusItem();
                return focus && (focus == item || item->isAncestorOf(focus)) && box.top() >= 0 && box.bottom() <= scroll->height();
            })) << field << " has the keyboard out of sight; " << walk.screen().toStdString();
        }
        const qreal smallHeight = scroll->height();
        window->resize(size);
        // Laid out for its own size again before the button is pressed.
        if (size.height() != 700) ASSERT_TRUE(walk.waitFor([&] { return scroll->height() != smallHeight; }));
    }
    walk.click(next);

    walk.shot("04-description");
    walk.type("descriptionField", "A calm guide with a dry sense of humour");
    next = walk.wait("flowContinue");
    ASSERT_TRUE(next && walk.waitFor([&] { return next->isEnabled(); })) << walk.screen().toStdString();
    walk.click(next);

    for (int screen = 3; screen <= 5; ++screen) {
        ASSERT_TRUE(walk.waitFor([&] { return walk.route() == QStringLiteral("/onboarding-question-%1").arg(screen); }))
            << "question screen " << screen << "; " << walk.screen().toStdString();
        QTest::qWait(250);
        for (int i = 0; QQuickItem *block = walk.find(QStringLiteral("questionBlock_%1").arg(i)); ++i) {
            if (QQuickItem *field = walk.find(QStringLiteral("questionField_%1").arg(i), block)) {
                walk.type(field, "More time outside");
            } else if (QQuickItem *chip = walk.findPrefix(QStringLiteral("questionOption_%1_").arg(i), block)) {
                walk.click(chip);
            }
        }
        next = walk.wait("flowContinue");
        ASSERT_TRUE(next && walk.waitFor([&] { return next->isEnabled(); })) << walk.screen().toStdString();
        walk.shot(QStringLiteral("05-question-%1").arg(screen));
        walk.click(next);
    }

    // The avatar is made (a drawn portrait) and the person enters.
    QQuickItem *enter = walk.wait("enterButton", 40s);
    ASSERT_TRUE(enter);
    ASSERT_TRUE(walk.waitFor([&] { return enter->isEnabled(); }, 40s)) << "the avatar is never ready; " << walk.screen().toStdString();
    walk.shot("06-avatar-ready");
    walk.click(enter);
    passPermissions(walk);

    ASSERT_TRUE(walk.wait("desktopNavRail")) << "landed without the shell";
    ASSERT_TRUE(walk.wait("desktopTitleBar"));
}

void passPermissions(Walk &walk, std::chrono::milliseconds limit) {
    // Waiting for the step alone held every entry for its whole limit where it never shows.
    walk.waitFor([&] { return walk.find("permissionsNotNow") != nullptr || walk.find("desktopNavRail") != nullptr; }, limit);
    if (walk.find("permissionsNotNow")) walk.click("permissionsNotNow");
}

} // namespace qh::test
