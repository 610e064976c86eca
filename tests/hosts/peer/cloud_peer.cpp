// One of the person's computers, without a screen: the app's cloud layer pointed at a server,
// driven line by line over stdin (one JSON command per line, one JSON answer or event per line on
// stdout). The several-computers tests start one per network namespace.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoronetworkreply.h>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <map>
#include <qcorotask.h>
#include <unistd.h>

#include "platform/async/sleep_for.h"
#include "platform/async/subscription.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_save.h"

using namespace qh;
using namespace qh::platform;
using namespace qh::platform::cloud;

namespace {

// Without an indent, dump() puts the value on a single line and escapes newlines inside strings,
// so the '\n' written after it marks where a message ends. The flush matters because stdout to a
// pipe is buffered, and the reader would otherwise wait for a line already written.
void printLine(const Json &line) {
    const std::string text = line.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A missing document has no "data" key at all: {"path": ..., "exists": false}. A reader should
// look at "exists" first.
Json snapshotJson(const DocumentSnapshot &s) {
    Json doc = Json::object();
    doc["path"] = s.reference().path().toStdString();
    doc["exists"] = s.exists();
    if (s.exists()) doc["data"] = toJson(s.data());
    return doc;
}

// Runs commands against the process-wide CloudProject. Commands go through enqueue, next and
// handle one at a time; release() alone bypasses that queue, because it has to reach a command
// that is still running.
class Peer {
public:
    Peer(QString origin, QString data) {
        CloudProject::Options options;
        options.dataDirectory = std::move(data);
        options.serverOrigin = QUrl(origin);
        CloudProject::initializeApp(std::move(options));
    }

    // Fills one answer and prints it at the tail, whether the command succeeded or threw. "quit"
    // is the exception: it prints for itself and returns early. Missing required keys make
    // command.at() throw, which becomes an answer with ok false.
    QCoro::Task<> handle(Json command) {
        const std::string op = command.value("op", "");
        Json answer = {{"op", op}, {"ok", true}};
        try {
            CloudProject &project = *CloudProject::instance();
            if (op == "signup" || op == "signin") {
                const QString email = QString::fromStdString(command.at("email"));
                const QString password = QString::fromStdString(command.at("password"));
                QCoro::Task<SignInResult> signing = op == "signup" ? project.auth().createUserWithEmailAndPassword(email, password)
                                                                   : project.auth().signInWithEmailAndPassword(email, password);
                SignInResult r = co_await std::move(signing);
                answer["uid"] = r.user.uid.toStdString();
                // Kept for "say", which saves the thread under this user.
                _uid = r.user.uid;
            } else if (op == "signout") {
                co_await project.auth().signOut();
                _uid.clear();
            } else if (op == "token") {
                // Whether this computer still holds a working sign-in ("force" asks the server for a fresh
                // token); the token itself never leaves the process.
                const QString token = co_await project.auth().getIdToken(command.value("force", false));
                answer["signedIn"] = !token.isEmpty();
            } else if (op == "set") {
                QCoro::Task<> write = project.db().doc(path(command)).set(CloudMap::fromJson(command.at("data")));
                // Offline, a write is queued at once and acknowledged only once the server has it.
                if (command.value("nowait", false)) keep(std::move(write));
                else co_await std::move(write);
            } else if (op == "delete") {
                co_await project.db().doc(path(command)).remove();
            } else if (op == "get") {
                const std::string source = command.value("source", "default");
                // Anything other than "server" or "cache", a misspelling included, means Default.
                const Source s = source == "server" ? Source::Server : source == "cache" ? Source::Cache : Source::Default;
                DocumentSnapshot snap = co_await project.db().doc(path(command)).get(s);
                answer["doc"] = snapshotJson(snap);
                answer["fromCache"] = snap.metadata().fromCache;
            } else if (op == "list") {
                const std::string source = command.value("source", "default");
                const Source s = source == "server" ? Source::Server : source == "cache" ? Source::Cache : Source::Default;
                QuerySnapshot snap = co_await project.db().collection(path(command)).get(s);
                Json docs = Json::array();
                for (const DocumentSnapshot &d : snap.docs()) docs.push_back(snapshotJson(d));
                answer["docs"] = docs;
            } else if (op == "listen") {
                const QString p = path(command);
                const std::string tag = command.value("tag", p.toStdString());
                // The callbacks outlive this command, so they hold the tag by value. The tag
                // defaults to the path; a second "listen" with the same tag replaces the stored
                // subscription, so two listeners on one collection need tags of their own.
                _listeners[tag] = project.db().collection(p).onSnapshot(
                    [tag](const QuerySnapshot &snap) {
                        Json docs = Json::array();
                        for (const DocumentSnapshot &d : snap.docs()) docs.push_back(snapshotJson(d));
                        // The "event" key tells these lines from answers, since they can come
                        // between a command and its answer.
                        printLine({{"event", "snapshot"}, {"tag", tag}, {"docs", docs}, {"fromCache", snap.metadata().fromCache},
                              {"pending", snap.metadata().hasPendingWrites}});
                    },
                    [tag](const CloudException &e) { printLine({{"event", "error"}, {"tag", tag}, {"code", e.code().toStdString()}}); },
                    ListenOptions{true});
            } else if (op == "say") {
                // Appends a message to a thread the way the app saves its chats: the whole list this
                // computer knows, through the slot transaction.
                const QString thread = QString::fromStdString(command.at("thread"));
                AgentChatMessage m;
                m.id = QString::fromStdString(command.at("id"));
                m.role = QStringLiteral("user");
                m.content = QString::fromStdString(command.at("text"));
                m.timestamp = platform::now();
                // This reference stays good across the co_await below: map nodes don't move, and
                // no other command runs meanwhile.
                auto &mine = _threads[thread];
                // The message joins the list before the save, so if the save throws, it stays
                // there and goes out again with the next "say". After m1 and m2, the second save
                // passes both.
                mine.push_back(m);
                // The list can't be empty here, and its first timestamp is the same at every save
                // of the thread.
                answer["saved"] = co_await ThreadSave::saveConversation(thread, std::nullopt, mine.front().timestamp, mine,
                                                                        std::nullopt, QStringLiteral("Peer thread"), _uid);
                answer["messages"] = ThreadDocuments::threadRef(thread, _uid).collection(QStringLiteral("messages")).path().toStdString();
            } else if (op == "upload") {
                // A stored file, and a link to it written where the other computer reads it.
                StorageReference ref = project.storage().ref(path(command));
                std::shared_ptr<UploadTask> upload = ref.putData(QByteArray::fromStdString(command.at("bytes")));
                // The link is asked for only after the upload's result is in.
                co_await upload->result();
                answer["url"] = (co_await ref.getDownloadURL()).toStdString();
            } else if (op == "fetch") {
                // What the link gives back to this computer, as a person's player or image would ask.
                QNetworkAccessManager network;
                QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(command.at("url")))));
                co_await qCoro(reply).waitForFinished();
                // Zero when no HTTP response came at all, for example on a refused connection.
                answer["status"] = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer["bytes"] = reply->readAll().toStdString();
                // Network trouble doesn't throw here, so "ok" is overwritten from the reply. A 404
                // gives ok false with status 404.
                answer["ok"] = reply->error() == QNetworkReply::NoError;
                reply->deleteLater();
            } else if (op == "mergeWhile") {
                // Merges "data" in one transaction while "field" still holds "equals" (how an answer
                // is taken only once). With "hold", the first attempt waits after its read until
                // "release" comes, so that two computers can be made to read before either writes.
                const DocumentReference ref = project.db().doc(path(command));
                const QString field = QString::fromStdString(command.at("field"));
                const CloudValue equals = CloudValue::fromJson(command.at("equals"));
                const CloudMap data = CloudMap::fromJson(command.at("data"));
                const bool hold = command.value("hold", false);
                // Shared rather than local to the lambda, so the count carries over from one
                // attempt to the next and can still be read for the answer.
                auto attempts = std::make_shared<int>(0);
                auto running = project.db().runTransaction([this, ref, field, equals, data, hold, attempts](Transaction &t) -> QCoro::Task<bool> {
                    auto reading = t.get(ref);
                    const DocumentSnapshot snap = co_await std::move(reading);
                    // Counts and tests in one step. With "hold", attempt one sees 0, becomes 1 and
                    // waits; a retry sees 1, becomes 2 and goes straight on. Without "hold" the
                    // increment is short-circuited away, so the branch below does the counting.
                    if (hold && (*attempts)++ == 0) {
                        // Printed after the read has completed, so a test that has this event from
                        // both computers knows that both have read.
                        printLine({{"event", "held"}, {"path", ref.path().toStdString()}});
                        while (!_released) co_await sleepFor(std::chrono::milliseconds(20));
                    } else if (!hold) {
                        ++*attempts;
                    }
                    const CloudValue *current = snap.exists() ? snap.data().find(field) : nullptr;
                    // A missing document or field counts as a mismatch. If "equals" is "open" and
                    // the other computer has already stored "taken", the attempt that reads
                    // "taken" sets nothing and the answer says written false.
                    if (!current || !(*current == equals)) co_return false;
                    t.set(ref, data, SetOptions{true});
                    co_return true;
                });
                answer["written"] = co_await std::move(running);
                answer["attempts"] = *attempts;
            } else if (op == "offline") {
                project.db().disableNetwork();
            } else if (op == "online") {
                project.db().enableNetwork();
            } else if (op == "flush") {
                co_await project.db().waitForPendingWrites();
            } else if (op == "status") {
                answer["online"] = project.db().isOnline();
            } else if (op == "quit") {
                // Printed before the exit is requested, because this branch returns without
                // reaching the common tail.
                printLine(answer);
                QCoreApplication::exit(0);
                co_return;
            } else {
                answer = {{"op", op}, {"ok", false}, {"error", "unknown command"}};
            }
        } catch (const CloudException &e) {
            // Cloud failures carry a code that tests can compare; the handler below has only text
            // to give. After either one the answer is still printed and the queue moves on.
            answer["ok"] = false;
            answer["code"] = e.code().toStdString();
            answer["error"] = e.message().toStdString();
        } catch (const std::exception &e) {
            answer["ok"] = false;
            answer["error"] = e.what();
        }
        // Echoed in whatever JSON type it came. For "say" the same key is also the message's id.
        if (command.contains("id")) answer["id"] = command["id"];
        printLine(answer);
    }

    // Lets a held transaction go on; taken at once, not queued behind it.
    void release() { _released = true; }

    // Commands run one after another, in the order they came.
    void enqueue(Json command) {
        _queue.push_back(std::move(command));
        // When a command is running, its completion calls next(), so starting here as well would
        // let two overlap.
        if (!_busy) next();
    }

private:
    void keep(QCoro::Task<> write) {
        // The write is passed as a parameter, not captured: parameters live in the coroutine's
        // frame, while a capture would go with this temporary lambda at the end of the statement,
        // with the write still pending. The coroutine runs on after its returned task is dropped.
        [](QCoro::Task<> w) -> QCoro::Task<> {
            try {
                co_await std::move(w);
            } catch (const CloudException &e) {
                printLine({{"event", "write-failed"}, {"code", e.code().toStdString()}});
            }
        }(std::move(write));
    }

    // Throws when "path" is missing, which handle() reports as a failed command.
    static QString path(const Json &command) { return QString::fromStdString(command.at("path")); }

    void next() {
        if (_queue.empty()) {
            _busy = false;
            return;
        }
        // Stays true until the queue is found empty, including the gap between one command's end
        // and the next one's start, so a command arriving in that gap lines up behind the others.
        _busy = true;
        Json command = std::move(_queue.front());
        _queue.pop_front();
        [](Peer *self, Json c) -> QCoro::Task<> {
            co_await self->handle(std::move(c));
            // Going through the event loop lets the finished coroutine unwind first, and keeps a
            // long run of commands that complete without suspending from nesting ever deeper on
            // the stack.
            QTimer::singleShot(0, [self] { self->next(); });
        }(this, std::move(command));
    }

    QString _uid;
    std::map<std::string, Subscription> _listeners;
    // The messages said by this process, by thread; they are not loaded from the server, so a
    // restarted peer begins with empty lists.
    std::map<QString, QList<AgentChatMessage>> _threads;
    std::deque<Json> _queue;
    bool _busy = false;
    // Not reset once set: a "release" that comes before the hold counts too, and later holds in
    // this process don't wait.
    bool _released = false;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString origin, data, ca;
    // Arguments are read in pairs. A last name without a value is ignored, and so is a pair with
    // an unknown name.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--server")) origin = args[i + 1];
        else if (args[i] == QLatin1String("--data")) data = args[i + 1];
        else if (args[i] == QLatin1String("--ca")) ca = args[i + 1];
    }
    if (origin.isEmpty() || data.isEmpty()) {
        std::fputs("usage: cloud_peer --server ORIGIN --data DIR [--ca CERT.pem]\n", stderr);
        return 2;
    }
    if (!ca.isEmpty()) {
        // Must come before the Peer is made, since the default configuration applies to
        // connections set up after it is changed. The given certificates are added to the existing
        // ones.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(ca);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    Peer peer(origin, data);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Bytes of a line whose end has not arrived yet. A read may stop in the middle of a command or
    // bring several at once.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would keep firing
            // until the loop ends. Closing our stdin is how PeerProcess::stop ends this process.
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty()) continue;
            // With exceptions off, bad JSON gives a discarded value, so a broken line costs one
            // error answer and the peer goes on.
            Json command = Json::parse(line.toStdString(), nullptr, false);
            if (command.is_discarded() || !command.is_object()) printLine({{"ok", false}, {"error", "not a JSON object"}});
            else if (command.value("op", "") == "release") {
                // Handled outside the queue because a held mergeWhile occupies it: queued, this
                // command would wait for the very transaction it is meant to free.
                peer.release();
                printLine({{"op", "release"}, {"ok", true}});
            } else peer.enqueue(std::move(command));
        }
    });
    // Sent once stdin is being watched; PeerProcess::ready waits for this line.
    printLine({{"event", "ready"}});
    const int code = app.exec();
    // Done while the QCoreApplication still exists.
    CloudProject::shutdown();
    return code;
}
