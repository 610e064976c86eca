/*
 * Drives the login password prompt twice over: through the coroutine `ask`, which puts a modal on
 * the shared Navigator, and through the QML dialog bound to a prompt built by hand.
 * `KnownPassword` stands behind both as the check, while `openPrompt` digs the live prompt out of
 * the modal stack. The modal stack is a singleton shared by the tests, so a test that leaves a
 * modal open would make the next `openPrompt` miss its count of one.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/privacy/login_password_prompt.h"

using namespace qh;
using namespace qh::test;

namespace {

// A check that knows one password, and counts what it was asked.
struct KnownPassword {
    QStringList asked;
    // The returned callable holds `this`, so the `KnownPassword` must outlive the prompt that uses
    // it.
    LoginPasswordPrompt::Check check() {
        return [this](QString password) -> QCoro::Task<bool> {
            asked << password;
            co_return password == QLatin1String("right horse");
        };
    }
};

// Gives null when no single modal appears in time, or when its "prompt" property holds another
// type, since `qobject_cast` yields null then. Callers assert on the result before using it.
LoginPasswordPrompt *openPrompt() {
    auto &modals = platform::Navigator::instance().modals();
    if (!waitUntil([&] { return modals.count() == 1; })) return nullptr;
    return qobject_cast<LoginPasswordPrompt *>(modals.find(modals.topId())->properties.value("prompt").value<QObject *>());
}

} // namespace

TEST(LoginPasswordPrompt, AWrongPasswordSaysSoAndTheRightOnePasses) {
    KnownPassword known;
    std::optional<bool> answer;
    // The lambda captures nothing and takes references as parameters: a coroutine's captures live
    // in the closure, which dies at the end of this statement, while `known` and `answer` last for
    // the whole test.
    auto asking = [](KnownPassword &k, std::optional<bool> &out) -> QCoro::Task<> {
        out = co_await LoginPasswordPrompt::ask(QStringLiteral("Unlock your journal"), k.check());
    }(known, answer);
    LoginPasswordPrompt *prompt = openPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->reason(), "Unlock your journal");
    prompt->submit(QStringLiteral("wrong horse"));
    // The check is asynchronous, so the error is read after it has finished.
    ASSERT_TRUE(waitUntil([&] { return !prompt->checking(); }));
    EXPECT_EQ(prompt->error(), "That is not your login password. Try again.");
    EXPECT_FALSE(answer.has_value()) << "the dialog stays for another try";
    prompt->submit(QStringLiteral("right horse"));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(known.asked, (QStringList{"wrong horse", "right horse"}));
    EXPECT_EQ(platform::Navigator::instance().modals().count(), 0);
}

TEST(LoginPasswordPrompt, CancelAndTheThirdWrongPasswordRefuse) {
    for (const bool cancel : {true, false}) {
        KnownPassword known;
        std::optional<bool> answer;
        auto asking = [](KnownPassword &k, std::optional<bool> &out) -> QCoro::Task<> {
            out = co_await LoginPasswordPrompt::ask(QStringLiteral("Reveal this entry"), k.check());
        }(known, answer);
        LoginPasswordPrompt *prompt = openPrompt();
        ASSERT_TRUE(prompt);
        if (cancel) {
            prompt->cancel();
        } else {
            for (int i = 0; i < LoginPasswordPrompt::Tries; ++i) {
                // Checked before each guess, so a refusal that comes before the last permitted try
                // fails here and names how many guesses it took.
                ASSERT_FALSE(answer.has_value()) << "refused after " << i << " wrong ones";
                prompt->submit(QStringLiteral("guess %1").arg(i));
                ASSERT_TRUE(waitUntil([&] { return !prompt->checking() || answer.has_value(); }));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << cancel;
        EXPECT_FALSE(*answer) << cancel;
        EXPECT_EQ(platform::Navigator::instance().modals().count(), 0) << cancel;
    }
}

// The dialog: the field takes the typing at once, Return submits it, a wrong one is cleared.
TEST(LoginPasswordPrompt, TheDialogTakesThePasswordByKeyboard) {
    KnownPassword known;
    LoginPasswordPrompt prompt(QStringLiteral("Unlock your journal"), known.check());
    bool passed = false;
    QObject::connect(&prompt, &LoginPasswordPrompt::finished, [&](bool ok) { passed = ok; });
    QmlHarness h;
    ASSERT_TRUE(h.load("LoginPasswordDialog.qml", {{"prompt", QVariant::fromValue<QObject *>(&prompt)}})) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    auto *field = h.find<QQuickItem>("loginPasswordField");
    ASSERT_TRUE(field);
    auto *input = h.find<QQuickItem>("zqTextFieldInput");
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("echoMode").toInt(), 2) << "the typing shows as dots";
    const auto type = [&](const QString &text) {
        // The text goes in through the outer field's property, but Return must reach the inner
        // input, which holds the focus. `sendEvent` delivers at once and takes no ownership, so a
        // stack event is fine.
        field->setProperty("text", text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &enter);
    };
    type(QStringLiteral("wrong horse"));
    ASSERT_TRUE(waitUntil([&] { return !prompt.error().isEmpty(); }));
    EXPECT_TRUE(h.find<QQuickItem>("loginPasswordError")->isVisible());
    EXPECT_EQ(field->property("text").toString(), "");
    type(QStringLiteral("right horse"));
    ASSERT_TRUE(waitUntil([&] { return passed; }));
}
