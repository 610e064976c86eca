/*
 * Hands each thread its own access manager, since Qt lets one be used only from the thread it
 * lives in, and ties its deletion to the application object or to the thread's end.
 */
#include "platform/net/network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QPointer>
#include <QThread>

#include "platform/net/refused_certificates.h"

namespace qh::platform::net {

QNetworkAccessManager &Network::manager() {
    // Turns null when the owner deletes the manager, so a later call builds another rather than
    // returning a dangling reference.
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        // A server's certificate refused is told at once, whoever made the request.
        QObject::connect(manager.data(), &QNetworkAccessManager::sslErrors, manager.data(),
                         [](QNetworkReply *reply, const QList<QSslError> &errors) {
                             RefusedCertificates::instance().note(reply->url(), errors, reply->sslConfiguration().peerCertificate());
                         });
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            manager->setParent(app);
        } else {
            // Qt still runs deferred deletions after finished, though the thread's event loop has
            // stopped.
            QObject::connect(QThread::currentThread(), &QThread::finished, manager.data(), &QObject::deleteLater);
        }
    }
    return *manager;
}

} // namespace qh::platform::net
