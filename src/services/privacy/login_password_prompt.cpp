/*
 * Asks for the login password in a modal dialog and turns the outcome into one yes or no. ask
 * creates the prompt object, shows the dialog and waits for it to close; meanwhile submit starts
 * run, which checks one password at a time. finish ends the exchange: its signal first stores the
 * answer, then closes the dialog, which lets ask go on. install connects all this to the journal
 * lock.
 */
#include "services/privacy/login_password_prompt.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <utility>

#include "platform/async/fire_and_forget.h"
#include "platform/os/login_password.h"
#include "platform/registry/navigator.h"
#include "services/privacy/journal_privacy_service.h"

namespace qh {

namespace {
const QUrl Dialog(QStringLiteral("qrc:/Quarnhold/features/settings/LoginPasswordDialog.qml"));
}

LoginPasswordPrompt::LoginPasswordPrompt(QString reason, Check check, QObject *parent)
    : QObject(parent), _reason(std::move(reason)), _check(std::move(check)) {}

void LoginPasswordPrompt::submit(const QString &password) {
    if (_done || _checking || password.isEmpty()) return;
    _checking = true;
    _error.clear();
    emit changed();
    platform::fireAndForget(run(password), QStringLiteral("[login password] check"));
}

QCoro::Task<> LoginPasswordPrompt::run(QString password) {
    QPointer self(this);
    const bool ok = co_await _check(std::move(password));
    // After a cancel during the check, its late result is ignored, even a correct password.
    if (!self || _done) co_return;
    _checking = false;
    if (ok) co_return finish(true);
    // The first and second wrong password set the error text; the third makes _wrong equal Tries
    // and refuses.
    if (++_wrong >= Tries) co_return finish(false);
    _error = QStringLiteral("That is not your login password. Try again.");
    emit changed();
}

void LoginPasswordPrompt::cancel() {
    if (!_done) finish(false);
}

// Callers test _done first, which keeps finished to a single emission.
void LoginPasswordPrompt::finish(bool passed) {
    _done = true;
    emit changed();
    emit finished(passed);
}

QCoro::Task<bool> LoginPasswordPrompt::ask(QString reason, Check check) {
    auto *prompt = new LoginPasswordPrompt(std::move(reason), std::move(check));
    QPointer guard(prompt);
    bool answer = false;
    // Connected before the closing slot below: Qt runs slots in the order of connection, so the
    // answer is stored before the dialog closes. A dialog closed in another way leaves it false.
    QObject::connect(prompt, &LoginPasswordPrompt::finished, prompt, [&answer](bool passed) { answer = passed; });
    auto &navigator = platform::Navigator::instance();
    // Closed by its own buttons (and Escape, which is Cancel), never by a click beside it.
    QCoro::Task<QVariant> shown = navigator.showDialog(Dialog, {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(prompt)}},
                                                       platform::Modal{.dismissible = false});
    // Read directly after showDialog, while this dialog is the top one. Closing by id then hits it
    // even if another modal has opened above.
    const int modal = navigator.modals().topId();
    QObject::connect(prompt, &LoginPasswordPrompt::finished, prompt, [modal] { platform::Navigator::instance().modals().close(modal); });
    co_await std::move(shown);
    if (guard) {
        const bool passed = answer;
        // Deleted later, because this point may be reached from within the prompt's own finished
        // signal.
        guard->deleteLater();
        co_return passed;
    }
    co_return false;
}

void LoginPasswordPrompt::install() {
    JournalPrivacyService::setAuthenticator({
        .supported = [] { return platform::os::LoginPassword::available(); },
        .prompt = [](QString reason) -> QCoro::Task<JournalPrivacyService::Prompt> {
            const bool passed = co_await ask(std::move(reason), &platform::os::LoginPassword::check);
            // errorCode stays empty, so authenticate takes passed as it is and a cancel shows no
            // notice.
            co_return JournalPrivacyService::Prompt{.passed = passed};
        },
    });
}

} // namespace qh
