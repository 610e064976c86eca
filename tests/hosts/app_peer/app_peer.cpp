// One of the person's computers with its screen: the whole application as the walks start it
// (its window offscreen, its services, its calls to the server named by QUARNHOLD_SERVER_ORIGIN),
// in a home folder of its own, driven line by line over stdin as a person's hands and eyes:
// one JSON command per line, one JSON answer per line on stdout. The two-computers tests start
// one per network namespace.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <unistd.h>

#include <QCryptographicHash>
#include "app/app_routes.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "platform/net/server_trust.h"
#include "platform/registry/navigator.h"
#include "services/music/background_music_service.h"
#include "walk/walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

void printLine(const Json &line) {
    const std::string text = line.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString textArg(const Json &command, const char *key) { return QString::fromStdString(command.value(key, std::string())); }

std::chrono::milliseconds msArg(const Json &command, std::chrono::milliseconds fallback) {
    return std::chrono::milliseconds(command.value("ms", qint64(fallback.count())));
}

// "Return", "Escape", "Ctrl+Q": a key and its modifiers, in the words of a key sequence.
std::optional<QKeyCombination> keyOf(const Json &command) {
    QString text = textArg(command, "key");
    if (command.contains("modifiers") && command["modifiers"].is_array())
        for (const Json &m : command["modifiers"]) text = QString::fromStdString(m.get<std::string>()) + u'+' + text;
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return std::nullopt;
    return sequence[0];
}

class AppPeer {
public:
    AppPeer(Walk &walk, QQuickWindow *window, const ::testing::TestPartResultArray &failures)
        : _walk(walk), _window(window), _failures(failures) {}

    // Commands run one after another, in the order they came, each from the top of the event
    // loop: a command spins the loop while it waits, and the next must not start inside it.
    void enqueue(Json command) {
        _queue.push_back(std::move(command));
        if (!_busy) QTimer::singleShot(0, [this] { drain(); });
    }

    bool quitting() const { return _quitting; }

private:
    void drain() {
        if (_busy) return;
        _busy = true;
        while (!_queue.empty() && !_quitting) {
            Json command = std::move(_queue.front());
            _queue.pop_front();
            handle(command);
        }
        _busy = false;
    }

    void handle(const Json &command) {
        const std::string op = command.value("op", "");
        Json answer = {{"op", op}, {"ok", true}};
        const int failedBefore = _failures.size();
        try {
            run(op, command, answer);
        } catch (const std::exception &e) {
            answer["ok"] = false;
            answer["error"] = e.what();
        }
        if (_quitting) return;  // answered once the app has ended
        if (_failures.size() > failedBefore) {
            QStringList lines;
            for (int i = failedBefore; i < _failures.size(); ++i) lines << QString::fromUtf8(_failures.GetTestPartResult(i).message());
            answer["ok"] = false;
            answer["error"] = lines.join(u'\n').toStdString();
        }
        if (!answer.value("ok", false)) answer["screen"] = _walk.screen().toStdString();
        if (command.contains("id")) answer["id"] = command["id"];
        printLine(answer);
    }

    void fail(Json &answer, const QString &why) {
        answer["ok"] = false;
        answer["error"] = why.toStdString();
    }

    void run(const std::string &op, const Json &command, Json &answer) {
        if (op == "enter") {
            answer["onboarded"] = enter(textArg(command, "email"), textArg(command, "password"), command.value("create", false),
                                        command.contains("avatar") ? textArg(command, "avatar") : QStringLiteral("Nova"));
        } else if (op == "click") {
            const QString name = textArg(command, "name");
            if (command.contains("index")) {
                // The nth shown item of that name (a row of a list).
                const size_t index = command.value("index", size_t(0));
                return _walk.clickFound([&] {
                    std::vector<QQuickItem *> items;
                    _walk.waitFor([&] { return (items = shownNamed(name)).size() > index; });
                    return items.size() > index ? items[index] : nullptr;
                }, QStringLiteral("%1 #%2").arg(name).arg(index));
            }
            // With "ms": shown within that time, or not clicked (a button that may already be gone).
            if (!command.contains("under") && command.contains("ms"))
                return _walk.clickFound([&] { return _walk.wait(name, msArg(command, 20s)); }, name);
            if (!command.contains("under")) return _walk.click(name);
            const QString under = textArg(command, "under");
            // With "saying": inside the first `under` with a text that reads so (a list's row).
            const std::optional<QString> saying =
                command.contains("saying") ? std::optional(textArg(command, "saying")) : std::nullopt;
            _walk.clickFound([&] {
                QQuickItem *found = nullptr;
                _walk.waitFor([&] {
                    QQuickItem *outer = saying ? shownSaying(under, *saying) : _walk.find(under);
                    return outer && (found = _walk.find(name, outer)) != nullptr;
                });
                return found;
            }, under + u'/' + (saying ? *saying + u'/' : QString()) + name);
        } else if (op == "hover") {
            // Rests the mouse on the first shown `name`: rows show some buttons only then.
            _walk.hover(textArg(command, "name"));
        } else if (op == "player") {
            // What the music player holds: a song playing and how far it got prove its audio arrived.
            const BackgroundMusicService &player = BackgroundMusicService::instance();
            answer["playing"] = player.isPlaying();
            answer["loading"] = player.isLoading();
            answer["positionMs"] = player.positionMs();
            answer["durationMs"] = player.durationMs();
            answer["title"] = player.currentTrack() ? player.currentTrack()->title.value_or(QString()).toStdString() : std::string();
            answer["source"] = player.currentTrack() ? player.currentTrack()->url.toStdString() : std::string();
            answer["state"] = int(player.processingState());
        } else if (op == "libraryCopy") {
            // The person's cloud copy of a content, as this computer reads its record and opens its
            // link: the record's url and the SHA-256 of the bytes the link serves.
            auto *project = qh::platform::cloud::CloudProject::instance();
            if (!project || !project->auth().currentUser()) return fail(answer, QStringLiteral("not signed in"));
            const QString record = QStringLiteral("users/") + project->auth().currentUser()->uid +
                                   QStringLiteral("/generated_media/") + textArg(command, "sha256");
            try {
                const auto doc = qh::test::runTask(project->db().doc(record).get(), std::chrono::seconds(30));
                answer["exists"] = doc.exists();
                const auto url = doc.exists() ? doc.get("url") : std::nullopt;
                answer["url"] = url ? url->toString().toStdString() : std::string();
                if (url) {
                    const auto got = qh::test::runTask(qh::platform::net::get(QUrl(url->toString()), std::chrono::seconds(30)),
                                                       std::chrono::seconds(40));
                    answer["status"] = got.status;
                    answer["bodySha256"] = QCryptographicHash::hash(got.body, QCryptographicHash::Sha256).toHex().toStdString();
                }
            } catch (const std::exception &e) {
                return fail(answer, QString::fromUtf8(e.what()));
            }
        } else if (op == "journal") {
            // Entries written one after another as the composer hands them on (each stored, then
            // analysed): more than a test would type, through the app's own journal path.
            auto home = platform::Registry::instance().tryFind<HomeController>();
            if (!home) return fail(answer, QStringLiteral("the journal is not running"));
            const int count = command.value("count", 0);
            const QString prefix = textArg(command, "prefix");
            for (int i = 1; i <= count; ++i) {
                platform::fireAndForget(home->processPromptAsync(QStringLiteral("%1 %2").arg(prefix).arg(i)), QStringLiteral("[app_peer] journal"));
                QTest::qWait(15);
            }
        } else if (op == "clickText") {
            const QString text = textArg(command, "text");
            _walk.clickFound([&] { return clickableSaying(text); }, text);
        } else if (op == "type") {
            _walk.type(textArg(command, "name"), textArg(command, "text"));
        } else if (op == "key") {
            const std::optional<QKeyCombination> key = keyOf(command);
            if (!key) return fail(answer, QStringLiteral("no such key: %1").arg(textArg(command, "key")));
            QTest::keyClick(_window, key->key(), key->keyboardModifiers());
            QTest::qWait(30);
        } else if (op == "keys") {
            // Typed on the keyboard into whatever has the focus.
            for (const QChar c : textArg(command, "text")) QTest::keyClick(_window, c.toLatin1());
            QTest::qWait(30);
        } else if (op == "wait") {
            _walk.wait(textArg(command, "name"), msArg(command, 20s));
        } else if (op == "scrollTo") {
            // Brings a named item of a long page into view, as a person scrolls to it.
            _walk.scrollTo(_walk.wait(textArg(command, "name"), msArg(command, 20s)));
        } else if (op == "scrollTop") {
            // A list scrolled up towards its top as a person turns the wheel over it, a notch at
            // a time (a list that holds its end takes a position set from outside back).
            QQuickItem *list = _walk.wait(textArg(command, "name"), msArg(command, 20s));
            if (!list) return fail(answer, QStringLiteral("not shown: %1").arg(textArg(command, "name")));
            const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
            // Turned on whatever the list says of its top: while rows of estimated heights come
            // in, it may say so a little before its first row is there, as a person keeps turning.
            for (int notch = 0; notch < 20; ++notch) {
                _walk.turnWheel(middle, QPoint(0, 120));
                QTest::qWait(40);
            }
            answer["atTop"] = list->property("atYBeginning").toBool();
        } else if (op == "waitGone") {
            const QString name = textArg(command, "name");
            if (!_walk.waitFor([&] { return !_walk.find(name); }, msArg(command, 20s))) fail(answer, "still shown: " + name);
        } else if (op == "waitText") {
            const QString text = textArg(command, "text");
            if (!_walk.waitFor([&] { return _walk.showsText(text); }, msArg(command, 20s))) fail(answer, "never shown: " + text);
        } else if (op == "waitTextGone") {
            const QString text = textArg(command, "text");
            if (!_walk.waitFor([&] { return !_walk.showsText(text); }, msArg(command, 20s))) fail(answer, "still shown: " + text);
        } else if (op == "texts") {
            // What each shown item of that name says, item by item (rows of a list).
            Json items = Json::array();
            for (QQuickItem *item : shownNamed(textArg(command, "name"))) {
                Json texts = Json::array();
                visit(item, [&](QQuickItem *inner) {
                    const QString text = inner->property("text").toString().simplified();
                    if (!text.isEmpty()) texts.push_back(text.toStdString());
                    return false;
                });
                items.push_back(std::move(texts));
            }
            answer["items"] = std::move(items);
        } else if (op == "namedTexts") {
            // The text of each shown item whose name matches the pattern, with its name: items
            // named after a card or a row whose id the test does not know.
            const QRegularExpression pattern(textArg(command, "pattern"));
            if (!pattern.isValid()) return fail(answer, QStringLiteral("not a pattern: %1").arg(textArg(command, "pattern")));
            Json items = Json::array();
            visit(_window->contentItem(), [&](QQuickItem *item) {
                if (!item->objectName().isEmpty() && pattern.match(item->objectName()).hasMatch())
                    items.push_back(Json{{"name", item->objectName().toStdString()},
                                         {"text", item->property("text").toString().simplified().toStdString()}});
                return false;
            });
            answer["items"] = std::move(items);
        } else if (op == "property") {
            // A property of the first shown item of that name: what a view counts or holds that
            // no text says (the pictures a remote screen's view has painted).
            const QString name = textArg(command, "name");
            QQuickItem *item = _walk.find(name);
            if (!item) return fail(answer, QStringLiteral("not shown: %1").arg(name));
            const QVariant value = item->property(command.value("property", std::string()).c_str());
            if (!value.isValid()) return fail(answer, QStringLiteral("%1 has no such property").arg(name));
            switch (value.typeId()) {
            case QMetaType::Bool: answer["value"] = value.toBool(); break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong: answer["value"] = value.toLongLong(); break;
            case QMetaType::Double: answer["value"] = value.toDouble(); break;
            default: answer["value"] = value.toString().toStdString();
            }
        } else if (op == "listRows") {
            // One role of every row a list's model holds, drawn or not, in order.
            const QString name = textArg(command, "name");
            QQuickItem *item = _walk.find(name);
            auto *model = item ? qvariant_cast<QAbstractItemModel *>(item->property("model")) : nullptr;
            if (!model) return fail(answer, QStringLiteral("no list model: %1").arg(name));
            const int role = model->roleNames().key(QByteArray::fromStdString(command.value("role", std::string())), -1);
            if (role < 0) return fail(answer, QStringLiteral("%1 has no such role").arg(name));
            Json rows = Json::array();
            for (int i = 0; i < model->rowCount(); ++i) rows.push_back(model->index(i, 0).data(role).toString().toStdString());
            answer["rows"] = std::move(rows);
        } else if (op == "shows") {
            answer["shows"] = _walk.showsText(textArg(command, "text"));
        } else if (op == "screen") {
            answer["screen"] = _walk.screen().toStdString();
        } else if (op == "route") {
            answer["route"] = _walk.route().toStdString();
        } else if (op == "shot") {
            _walk.shot(textArg(command, "name"));
        } else if (op == "ahead") {
            walkClock().skip(msArg(command, 0ms));
            QTest::qWait(30);
        } else if (op == "quit") {
            // As a person quits: the window's Ctrl+Q, which settles the app's work first.
            _quitting = true;
            QTest::keyClick(_window, Qt::Key_Q, Qt::ControlModifier);
        } else {
            fail(answer, QStringLiteral("unknown command"));
        }
    }

    std::vector<QQuickItem *> shownNamed(const QString &name) const {
        std::vector<QQuickItem *> found;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName() == name) found.push_back(item);
            return false;
        });
        return found;
    }

    // The first shown item named `name` holding an item whose text reads `text`.
    QQuickItem *shownSaying(const QString &name, const QString &text) const {
        for (QQuickItem *item : shownNamed(name)) {
            bool says = false;
            visit(item, [&](QQuickItem *inner) {
                says = says || inner->property("text").toString().simplified() == text;
                return says;
            });
            if (says) return item;
        }
        return nullptr;
    }

    // A shown control whose own text, or a text inside it, is `text`.
    QQuickItem *clickableSaying(const QString &text) const {
        QQuickItem *found = nullptr;
        visit(_window->contentItem(), [&](QQuickItem *item) {
            if (found) return true;
            if (item->property("text").toString().trimmed() == text) found = item;
            return found != nullptr;
        });
        return found;
    }

    bool tapIfShown(const char *name) {
        QQuickItem *item = _walk.find(QString::fromLatin1(name));
        if (!item) return false;
        _walk.click(item);
        return true;
    }

    // From a fresh start to the desktop shell: the server's certificate taken, the intro
    // passed, signed up or in with e-mail and password, and onboarding for a new person.
    // Whether onboarding was on the way.
    bool enter(const QString &email, const QString &password, bool create, const QString &avatar) {
        const QUrl origin(qEnvironmentVariable("QUARNHOLD_SERVER_ORIGIN"));
        if (origin.scheme() == QLatin1String("https") && !platform::net::ServerTrust().kept(origin)) {
            // The app asks about a server it never saw before anything else reaches it.
            QQuickItem *accept = nullptr;
            _walk.waitAhead([&] { return (accept = _walk.find(QStringLiteral("serverCertificateAccept"))) != nullptr; }, 30s);
            EXPECT_TRUE(accept) << "the server's certificate was never asked about";
            if (!accept) return false;
            _walk.click(accept);
            if (!_walk.waitFor([&] { return platform::net::ServerTrust().kept(origin).has_value(); })) {
                ADD_FAILURE() << "the certificate was not kept";
                return false;
            }
        }
        const int failedBefore = _failures.size();
        passIntro(_walk);
        if (_failures.size() > failedBefore) return false;

        // Welcome → More sign in options → e-mail.
        _walk.click(QStringLiteral("moreSignInOptions"));
        _walk.click(QStringLiteral("phoneEmailButton"));
        if (create) {
            _walk.click(QStringLiteral("loginCreateAccountLink"));
            _walk.type(QStringLiteral("createEmailField"), email);
            _walk.type(QStringLiteral("createPasswordField"), password);
            _walk.click(QStringLiteral("createAccountButton"));
        } else {
            _walk.type(QStringLiteral("loginEmailField"), email);
            _walk.type(QStringLiteral("loginPasswordField"), password);
            _walk.click(QStringLiteral("loginButton"));
        }

        // A new person is onboarded; a known one goes straight in (past the permissions prompt).
        bool onboarded = false;
        const bool shell = _walk.waitFor([&] {
            if (_walk.find(QStringLiteral("desktopNavRail"))) return true;
            if (!onboarded && _walk.find(QStringLiteral("avatarNameField"))) {
                onboarded = true;
                onboardAndEnter(_walk, avatar);
                return _walk.find(QStringLiteral("desktopNavRail")) != nullptr;
            }
            tapIfShown("permissionsNotNow");
            return false;
        }, 90s);
        EXPECT_TRUE(shell) << "never reached the desktop shell";
        return onboarded;
    }

    Walk &_walk;
    QQuickWindow *_window;
    const ::testing::TestPartResultArray &_failures;
    std::deque<Json> _queue;
    bool _busy = false;
    bool _quitting = false;
};

} // namespace

int main(int argc, char **argv) {
    QString home, server;
    QByteArray display;
    int clockAhead = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--home") == 0) home = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--server") == 0) server = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--display") == 0) display = argv[i + 1];
        else if (qstrcmp(argv[i], "--clock-ahead") == 0) clockAhead = std::atoi(argv[i + 1]);
    }
    if (home.isEmpty()) {
        std::fputs("usage: app_peer --home DIR [--server ORIGIN] [--display :N] [--clock-ahead SECONDS]\n", stderr);
        return 2;
    }
    // A computer of its own: its home and XDG folders, and a private runtime folder (the
    // single-instance socket and the app's private files live there).
    QDir().mkpath(home);
    useHome(QDir(home).absolutePath());
    for (const char *sub : {"/.local/share", "/.config", "/.cache", "/.local/state"}) QDir().mkpath(home + QLatin1String(sub));
    const QString runtime = QDir(home).absoluteFilePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    if (!server.isEmpty()) qputenv("QUARNHOLD_SERVER_ORIGIN", server.toUtf8());
    // With a display the window is on a real X screen (what that screen shows, what is typed
    // and clicked there, its clipboard); without one it is offscreen.
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QH_WALK_SCREEN);
    // The software renderer, as in every test process: on a real X screen Qt would otherwise
    // draw with OpenGL on the software rasteriser, whose threads took two thirds of a screen
    // test's CPU, every frame of the window drawn whole.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QApplication app(argc, argv);
    // Settled on this thread before the image loader's can take the OpenGL default (see test_main).
    { QQuickWindow settle; }
    QApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QApplication::setApplicationName(QStringLiteral("Quarnhold"));
    // A computer whose clock runs fast from its start, before any timer.
    if (clockAhead != 0) walkClock().skip(std::chrono::seconds(clockAhead));
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../gst-registry.bin")));

    // The walk's checks report here, not to a test run: each command answers with its own.
    ::testing::TestPartResultArray failures;
    ::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                         &failures);
    auto running = std::make_unique<RunningApp>();
    if (!running->start()) {
        printLine({{"event", "failed"}, {"error", "the application did not start"}});
        std::fflush(nullptr);
        std::_Exit(1);
    }
    Walk walk(running->window);
    AppPeer peer(walk, running->window, failures);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone: so is this computer.
            input.setEnabled(false);
            std::fflush(nullptr);
            std::_Exit(0);
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty()) continue;
            Json command = Json::parse(line.toStdString(), nullptr, false);
            if (command.is_discarded() || !command.is_object()) printLine({{"ok", false}, {"error", "not a JSON object"}});
            else peer.enqueue(std::move(command));
        }
    });
    printLine({{"event", "ready"}});
    const int code = QApplication::exec();
    if (peer.quitting()) printLine({{"op", "quit"}, {"ok", code == 0}, {"code", code}});
    // Like the test programs: leave without the libraries' exit handlers.
    std::fflush(nullptr);
    std::_Exit(code);
}
