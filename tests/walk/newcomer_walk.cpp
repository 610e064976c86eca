// A new person's whole path through the real application, from an empty home folder to an
// agent turn whose file deletion they approve: the intro, the welcome screen, the sign-in page
// in a "browser" (a network client), the onboarding screens without a photo, the desktop shell,
// and two turns against a fake OpenAI-compatible endpoint. Every step is found and done the way
// a person would: by the screen's objects, with real clicks and keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <optional>

#include "app/app_entry.h"
#include "fake_model_provider.h"
#include "fake_server.h"
#include "platform/channels/messenger.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "run_task.h"
#include "server/model/model_settings.h"
#include "server/sign_in_browser.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/theme/app_theme_service.h"
#include "platform/registry/registry.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The objects a person can see: visible, not transparent, with a size.
bool shown(const QQuickItem *item) {
    return item->isVisible() && item->opacity() > 0.01 && item->width() > 0 && item->height() > 0;
}

void visit(QQuickItem *item, const std::function<bool(QQuickItem *)> &f) {
    if (!item || !shown(item)) return;
    if (f(item)) return;
    for (QQuickItem *child : item->childItems()) visit(child, f);
}

class Walk {
public:
    explicit Walk(QQuickWindow *window) : _window(window) {}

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

    QQuickItem *wait(const QString &name, std::chrono::milliseconds limit = 20s) {
        QQuickItem *item = nullptr;
        waitFor([&] { return (item = find(name)) != nullptr; }, limit);
        if (!item) ADD_FAILURE() << "never shown: " << name.toStdString() << "\n  " << screen().toStdString();
        return item;
    }
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QTest::qWait(25);
        }
        return true;
    }

    // Waits out page transitions (a moving page takes no clicks) and layouts still moving the
    // item.
    void settle(QQuickItem *item) {
        waitFor([&] {
            QQuickItem *stack = find(QStringLiteral("rootStack"));
            return !stack || !stack->property("busy").toBool();
        });
        QPointF last(-1, -1);
        waitFor([&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            const bool still = now == last;
            last = now;
            return still;
        });
    }

    // A click in the middle of the item, as the mouse would.
    void click(QQuickItem *item) {
        ASSERT_TRUE(item);
        settle(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(30);
    }
    void click(const QString &name) {
        QQuickItem *item = wait(name);
        ASSERT_TRUE(item) << name.toStdString();
        click(item);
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
        QTest::qWait(400);
        QDir().mkpath(folder);
        _window->grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    QString route() const {
        const platform::Page *top = platform::Navigator::instance().top();
        return top ? top->name : QString();
    }

private:
    QQuickWindow *_window;
};

// The endpoint's side of two turns: list the folder, then delete the file; after each tool result
// it says what happened. It records what the model was told.
class ScriptedModel {
public:
    explicit ScriptedModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QString target;
    QStringList toolResults;

private:
    static Json lastMessage(const Json &body) {
        const Json *messages = json::member(body, "messages");
        return messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
    }
    FakeReply answer(const Json &body) {
        const Json last = lastMessage(body);
        FakeReply reply;
        if (json::string(last, "role") == u"tool") {
            const QString result = json::string(last, "content");
            toolResults << result;
            if (toolResults.size() % 2 == 1) {
                reply.stream = ProviderChunks()
                                   .role()
                                   .toolCallStart(0, QStringLiteral("call_delete"), QStringLiteral("file_op"))
                                   .toolCallArguments(0, QString::fromStdString(
                                                             Json{{"action", "delete"}, {"path", target.toStdString()}}.dump()))
                                   .finish(QStringLiteral("tool_calls"))
                                   .done()
                                   .stream();
            } else {
                const bool denied = result.contains(QStringLiteral("denied"), Qt::CaseInsensitive) ||
                                    result.contains(QStringLiteral("declined"), Qt::CaseInsensitive) ||
                                    result.contains(QStringLiteral("refused"), Qt::CaseInsensitive);
                reply.stream = FakeModelProvider::textReply({denied ? QStringLiteral("Kept it, as you asked.")
                                                                    : QStringLiteral("Done: the old notes are in the Trash.")})
                                   .stream();
            }
            return reply;
        }
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_list"), QStringLiteral("list_dir"))
                           .toolCallArguments(0, QString::fromStdString(
                                                     Json{{"path", QFileInfo(target).absolutePath().toStdString()}}.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

TEST(NewcomerWalk, FromAnEmptyHomeToAnApprovedDeletion) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";

    // The model endpoint the person configured.
    FakeServer endpoint;
    FakeModelProvider provider(endpoint);
    ScriptedModel model(provider);
    qputenv(server::ModelSettings::BaseUrlVariable, provider.baseUrl().toUtf8());
    qputenv(server::ModelSettings::ModelVariable, "fake-model");

    // The browser the app opens for sign-in: the page address is all it gets.
    std::optional<QUrl> signInPage;
    DesktopGoogleSignIn::setUrlOpener([&signInPage](const QUrl &url) {
        signInPage = url;
        return true;
    });

    platform::channels::Messenger nativeEnd;
    platform::channels::Messenger messenger;
    messenger.pairWith(nativeEnd);
    QQmlApplicationEngine engine;
    ASSERT_TRUE(runApp(engine, messenger));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    ASSERT_TRUE(window);
    Walk walk(window);
    // QH_WALK_THEME=light|dark: the look the screenshots are taken in, as the person would pick it.
    if (const QString theme = qEnvironmentVariable("QH_WALK_THEME"); !theme.isEmpty())
        if (auto service = platform::Registry::instance().tryFind<AppThemeService>())
            service->setBrightnessModeIndex(int(theme == u"light" ? AppBrightnessMode::light : AppBrightnessMode::dark));

    // The intro pages, then the welcome screen.
    walk.shot("01-intro");
    for (int page = 0; page < 8 && !walk.find("welcomeLoginScreen"); ++page) {
        walk.click("introButton");
        walk.waitFor([&] { return walk.find("welcomeLoginScreen") != nullptr; }, 1500ms);
    }
    ASSERT_TRUE(walk.wait("welcomeLoginScreen"));
    walk.shot("02-welcome");

    // Sign-in in the browser: a new account, then Allow.
    walk.click("browserSignInButton");
    ASSERT_TRUE(walk.waitFor([&] { return signInPage.has_value(); })) << walk.screen().toStdString();
    SignInBrowser browser(signInPage->toString(QUrl::RemovePath | QUrl::RemoveQuery));
    const SignInBrowser::Page form = browser.openUrl(*signInPage);
    ASSERT_EQ(form.status, 200);
    const SignInBrowser::Page confirm = browser.credentials(form.csrf, "create", "newcomer@example.com", "a long pass phrase 42");
    ASSERT_EQ(confirm.status, 200) << confirm.html.toStdString();
    ASSERT_FALSE(confirm.csrf.isEmpty()) << confirm.html.toStdString();
    const SignInBrowser::Page allowed = browser.post({{"csrf", confirm.csrf}, {"action", "allow"}});
    ASSERT_EQ(allowed.status, 200) << allowed.html.toStdString();

    // Onboarding, without a photo.
    walk.type("avatarNameField", "Nova");
    walk.shot("03-avatar-name");
    QQuickItem *next = walk.wait("flowContinue");
    ASSERT_TRUE(next);
    ASSERT_TRUE(walk.waitFor([&] { return next->isEnabled(); })) << "the name is never accepted; " << walk.screen().toStdString();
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
    if (walk.waitFor([&] { return walk.find("permissionsNotNow") != nullptr; }, 3s)) walk.click("permissionsNotNow");

    // The desktop shell, live: rail, title bar, and the agent one click away.
    ASSERT_TRUE(walk.wait("desktopNavRail")) << "landed without the shell";
    ASSERT_TRUE(walk.wait("desktopTitleBar"));
    walk.shot("07-shell");
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));

    // A file to tidy away.
    const QString folder = TempHome::current()->path() + QStringLiteral("/Documents/notes");
    ASSERT_TRUE(QDir().mkpath(folder));
    model.target = folder + QStringLiteral("/old notes.txt");
    for (const QString &path : {model.target}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("last year's list\n");
    }
    const QString trashed = TempHome::current()->path() + QStringLiteral("/.local/share/Trash/files/old notes.txt");

    // First turn: the person approves the deletion.
    walk.type("composer_field", "Please delete my old notes file in Documents/notes");
    walk.key(Qt::Key_Return);
    QQuickItem *yes = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (yes = walk.answerButton("Delete")) != nullptr; }, 40s))
        << "no approval card; " << walk.screen().toStdString() << "\n  the model was told: "
        << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    walk.shot("08-approval");
    walk.click(yes);
    ASSERT_TRUE(walk.waitFor([&] { return QFile::exists(trashed) && !QFile::exists(model.target); }, 30s))
        << "the file is not in the Trash; " << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Done: the old notes are in the Trash."); }, 30s))
        << "the reply is not shown; " << walk.screen().toStdString();

    // Second turn: the person keeps the file, and the model is told it was denied.
    {
        QFile file(model.target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this year's list\n");
    }
    walk.type("composer_field", "Delete the new notes file too");
    walk.key(Qt::Key_Return);
    QQuickItem *keep = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (keep = walk.answerButton("Keep it")) != nullptr; }, 40s))
        << "no approval card; " << walk.screen().toStdString();
    walk.click(keep);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Kept it, as you asked."); }, 30s))
        << "the reply is not shown; " << walk.screen().toStdString();
    walk.shot("09-kept");
    EXPECT_TRUE(QFile::exists(model.target)) << "a kept file stays";
    QStringList threads;
    visit(window->contentItem(), [&](QQuickItem *item) {
        if (item->objectName().startsWith(QStringLiteral("agentThread_"))) threads << item->objectName();
        return false;
    });
    EXPECT_EQ(threads.size(), 1) << "one conversation, one row in the list: " << threads.join(u' ').toStdString();
    ASSERT_EQ(model.toolResults.size(), 4);
    EXPECT_TRUE(model.toolResults[3].contains(QStringLiteral("denied"), Qt::CaseInsensitive))
        << model.toolResults[3].toStdString();

    qunsetenv(server::ModelSettings::BaseUrlVariable);
    qunsetenv(server::ModelSettings::ModelVariable);
}

} // namespace
