/*
 * Takes an address through parsing, a certificate probe and a greeting request, then saves it and
 * restarts the app. The probe may stop at "trust" or "changed", and trustShown() then carries on
 * from the stored origin and certificate. The steps share _generation: starting, trusting,
 * cancelling or going back to this computer raises it, and a coroutine that wakes to a different
 * number stops without touching the state.
 */
#include "features/auth/server_choice_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include "base/config/server_choice.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/server_trust.h"

namespace qh {

namespace {

const QString kChoiceIdle = QStringLiteral("idle");
const QString kChoiceChecking = QStringLiteral("checking");
const QString kChoiceError = QStringLiteral("error");

} // namespace

ServerChoiceController::ServerChoiceController(QObject *parent)
    : QObject(parent), restart(&ServerChoiceController::restartApp) {}

QString ServerChoiceController::currentServer() const {
    const auto saved = ServerChoice::saved();
    return saved ? ServerChoice::originText(*saved) : QString();
}

void ServerChoiceController::setState(QString state, QString message) {
    // Both values are in place before the one signal, so a view never reads a new state with an
    // old message.
    _state = std::move(state);
    _message = std::move(message);
    emit changed();
}

void ServerChoiceController::check(const QString &address) {
    const std::optional<QUrl> origin = ServerChoice::parseOrigin(address);
    if (!origin) {
        setState(kChoiceError, QStringLiteral("Type the address the server printed when it started, such as https://192.168.1.20:8443."));
        return;
    }
    ++_generation;
    platform::fireAndForget(checkAddress(*origin), QStringLiteral("[server-choice] check"));
}

QCoro::Task<> ServerChoiceController::checkAddress(QUrl origin) {
    QPointer self(this);
    // Taken before the first wait. If one check starts as 1 and another as 2, the first wakes,
    // finds 2 and drops its result.
    const int generation = _generation;
    // Kept for trustShown(), which gets no address from the view.
    _origin = origin;
    setState(kChoiceChecking, QStringLiteral("Checking %1…").arg(ServerChoice::originText(origin)));
    const platform::net::ServerTrust trust;
    const platform::net::ServerTrust::Probe probe = co_await trust.probe(origin);
    if (!self || generation != _generation) co_return;
    using State = platform::net::ServerTrust::State;
    switch (probe.state) {
    case State::Trusted:
    case State::Plain:
        co_await useServer(origin);
        co_return;
    case State::New:
        // The very certificate that was described is held, so the person's yes applies to what
        // they saw and not to a later probe.
        _shown = probe.certificate;
        setState(QStringLiteral("trust"), platform::net::ServerTrust::describe(probe));
        co_return;
    case State::Changed:
        _shown = probe.certificate;
        setState(QStringLiteral("changed"), platform::net::ServerTrust::describe(probe));
        co_return;
    case State::WrongName:
    case State::Unreachable:
        setState(kChoiceError, platform::net::ServerTrust::describe(probe));
        co_return;
    }
}

void ServerChoiceController::trustShown() {
    // The certificate is cleared once it is kept, so a second press does nothing; after a failed
    // keep it stays for another try.
    if (_shown.isNull() || _origin.isEmpty()) return;
    // Kept before useServer() runs, whose request to this origin needs the certificate to be
    // accepted.
    if (!platform::net::ServerTrust().keep(_origin, _shown)) {
        setState(kChoiceError, QStringLiteral("The certificate could not be kept on this computer."));
        return;
    }
    _shown = QSslCertificate();
    ++_generation;
    platform::fireAndForget(useServer(_origin), QStringLiteral("[server-choice] use"));
}

QCoro::Task<> ServerChoiceController::useServer(QUrl origin) {
    QPointer self(this);
    const int generation = _generation;
    setState(kChoiceChecking, QStringLiteral("Checking %1…").arg(ServerChoice::originText(origin)));
    QUrl hello = origin;
    // The path goes on a copy; the plain origin is what gets saved.
    hello.setPath(QStringLiteral("/cloud/v1/auth/server"));
    const platform::net::Response answer = co_await platform::net::get(hello, std::chrono::seconds(15));
    if (!self || generation != _generation) co_return;
    const Json body = parseJson(answer.body);
    // Any web server may answer here, so success alone is not enough: the body must be a JSON
    // object whose "server" is "quarnhold".
    if (!answer.isSuccess() || !body.is_object() || json::string(body, "server") != QLatin1String("quarnhold")) {
        setState(kChoiceError, answer.ok() ? QStringLiteral("Something answers at this address, but it is not a Quarnhold server.")
                                     : QStringLiteral("The server could not be reached: %1").arg(answer.errorString));
        co_return;
    }
    // Saved only after the greeting matched, so a mistyped address does not become the server of
    // the next start.
    if (!ServerChoice::save(origin)) {
        setState(kChoiceError, QStringLiteral("The choice could not be saved on this computer."));
        co_return;
    }
    setState(kChoiceIdle, QStringLiteral("Starting again on %1…").arg(ServerChoice::originText(origin)));
    if (restart) restart();
}

void ServerChoiceController::useThisComputer() {
    // Raised first, so a check still waiting cannot save its server after the choice is cleared.
    ++_generation;
    if (!ServerChoice::clear()) {
        setState(kChoiceError, QStringLiteral("The choice could not be changed on this computer."));
        return;
    }
    setState(kChoiceIdle, QStringLiteral("Starting again on this computer…"));
    if (restart) restart();
}

void ServerChoiceController::cancel() {
    // The request itself is not stopped; its answer is ignored when it comes.
    ++_generation;
    _shown = QSslCertificate();
    setState(kChoiceIdle, QString());
}

void ServerChoiceController::restartApp() {
    // The running instance must be gone before the new one starts, or the new one would only
    // hand its arguments over to this one: a waiting shell starts it once this process ended.
    // Every value reaches the shell as an argument, never as script text.
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done; exec \"$0\" \"$@\""),
                          QCoreApplication::applicationFilePath(), QString::number(QCoreApplication::applicationPid())};
    // To the shell, $0 is the program's path and $1 the process id. After the shift, "$@" holds
    // just these arguments, without the program name, which $0 already gives.
    arguments << QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments))
        qWarning() << "[server-choice] the app could not be started again; start it by hand";
    // The shell's loop ends only once this process is gone, so the quit is what lets the new
    // instance start.
    QCoreApplication::quit();
}

} // namespace qh
