/*
 * Probes a server's certificate and, when it is new or changed, shows a dialog until the person
 * answers or the showings run out. The dialog calls accept() or refuse() on the prompt; finished()
 * then closes the dialog, which lets the waiting check() go on and read the answer. The prompt has
 * no parent, so check() deletes it at the end.
 */
#include "features/auth/server_certificate_prompt.h"

#include <QDebug>
#include <QPointer>

#include "platform/async/sleep_for.h"
#include "platform/net/server_trust.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {
const QUrl kCertificateDialog(QStringLiteral("qrc:/Quarnhold/features/auth/screens/ServerCertificateDialog.qml"));
// The first screens replace every open dialog as they come: it is shown again, a few times.
constexpr int kShowings = 5;
} // namespace

ServerCertificatePrompt::ServerCertificatePrompt(QUrl origin, QSslCertificate shown, QString message, bool firstUse,
                                                 QObject *parent)
    : QObject(parent), _origin(std::move(origin)), _shown(std::move(shown)), _message(std::move(message)),
      _firstUse(firstUse) {}

void ServerCertificatePrompt::accept() {
    if (_answered) return;
    // The flags are set before finished() goes out, because check() reads them once the dialog has
    // closed. They also make a second answer do nothing.
    _answered = true;
    _accepted = true;
    if (!platform::net::ServerTrust().keep(_origin, _shown))
        qWarning() << "[server-trust] the new certificate could not be kept";
    emit finished();
}

void ServerCertificatePrompt::refuse() {
    if (_answered) return;
    _answered = true;
    emit finished();
}

QCoro::Task<QString> ServerCertificatePrompt::check(QUrl origin) {
    const platform::net::ServerTrust trust;
    const platform::net::ServerTrust::Probe probe = co_await trust.probe(origin);
    // A server named at start (QUARNHOLD_SERVER_ORIGIN) whose certificate was never seen here is
    // asked about just as the sign-in screen asks: without it every request fails unseen.
    const bool firstUse = probe.state == platform::net::ServerTrust::State::New;
    // A server that cannot be reached, or whose certificate carries the wrong name, ends here too,
    // without a question.
    if (probe.state != platform::net::ServerTrust::State::Changed && !firstUse) co_return QString();
    qWarning().noquote() << "[server-trust] the certificate of" << origin.toString()
                         << (firstUse ? "is not trusted yet; asking" : "changed; connections are refused");
    auto *prompt = new ServerCertificatePrompt(origin, probe.certificate, platform::net::ServerTrust::describe(probe), firstUse);
    QPointer guard(prompt);
    auto &navigator = platform::Navigator::instance();
    for (int i = 0; i < kShowings && guard && !guard->answered(); ++i) {
        if (i > 0) co_await platform::sleepFor(std::chrono::seconds(1));
        QCoro::Task<QVariant> shown = navigator.showDialog(
            kCertificateDialog, {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(prompt)}},
            platform::Modal{.dismissible = false});
        // The id is read before waiting on the dialog, while the one just opened is still the top
        // one.
        const int modal = navigator.modals().topId();
        QMetaObject::Connection closing = QObject::connect(prompt, &ServerCertificatePrompt::finished, prompt,
                                                           [modal] { platform::Navigator::instance().modals().close(modal); });
        co_await std::move(shown);
        // Each showing has its own modal id, so the connection that closes the old one is dropped
        // before the next.
        if (guard) QObject::disconnect(closing);
    }
    // Five showings without an answer, or a prompt already deleted, count as not accepted, and the
    // fingerprint is returned.
    const bool accepted = guard && guard->accepted();
    if (guard) guard->deleteLater();
    co_return accepted ? QString() : probe.fingerprint;
}

} // namespace qh
