/*
 * Turns incoming channel frames, due loops and thinking texts into desktop notifications. A frame
 * is checked for repeats, context probes and silence, then show fetches an icon, registers a
 * category for its buttons and hands over to post. Thinking texts skip the category and go
 * straight to the notifier. Notifications for approval asks are also tracked by key, so they can
 * be closed once the ask is no longer pending. The coroutines hold a QPointer to the service and
 * test it after waiting, before touching members again.
 */
#include "kit/notifications/desktop_notification_service.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/channels/method_channel.h"
#include "platform/json_fields.h"
#include "platform/net/download.h"
#include "platform/os/desktop_notifier.h"
#include "platform/registry/registry.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/notification/notification_service.h"
#include "services/notification/notification_tracking_service.h"

namespace qh {

namespace {
const QString kCategoriesChannel = QStringLiteral("quarnhold/notification_categories");

// isFile follows links, so a link to a file would pass without the separate isSymLink test.
bool isPlainFile(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isSymLink();
}
} // namespace

DesktopNotificationService::DesktopNotificationService(QString iconFolder, QObject *parent)
    : QObject(parent), _iconFolder(std::move(iconFolder)) {
    if (_iconFolder.isEmpty())
        _iconFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/notification-icons");
}

DesktopNotificationService &DesktopNotificationService::instance() {
    platform::Registry &registry = platform::Registry::instance();
    // An already registered service is preferred; a permanent one under the "default" tag is
    // requested only when none is found.
    if (auto service = registry.tryFind<DesktopNotificationService>()) return *service;
    return *registry.obtain<DesktopNotificationService>(platform::PutOptions{.tag = QStringLiteral("default"), .permanent = true});
}

void DesktopNotificationService::initialize() {
    if (_ready) return;
    _ready = true;
    qDebug().noquote() << "[desktop-notify] ready";
}

// Accepts the envelope either as an object or as a string holding one. Blank text, broken JSON and
// JSON that is not an object, such as an array, all give nullopt.
std::optional<Json> DesktopNotificationService::interactiveEnvelopeOf(const Json &data) {
    const Json *raw = json::present(data, "interactive");
    if (!raw) return std::nullopt;
    if (raw->is_object()) return *raw;
    if (!raw->is_string() || json::string(raw).trimmed().isEmpty()) return std::nullopt;
    try {
        const Json decoded = Json::parse(raw->get_ref<const std::string &>());
        if (decoded.is_object()) return decoded;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-notify] unreadable interactive envelope:" << QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// Builds at most two plain buttons plus a reply button. Each id carries the frame: action "yes" of
// frame "f1" becomes "yes:f1". Without a frame id there is nothing to attach an answer to, so the
// list stays empty.
QList<DesktopNotificationService::QuickAction> DesktopNotificationService::quickReplyActions(const QString &frameId,
                                                                                             const Json &data) {
    QList<QuickAction> out;
    if (frameId.isEmpty()) return out;
    const std::optional<Json> envelope = interactiveEnvelopeOf(data);
    const Json *actions = envelope ? json::array(json::member(*envelope, "actions")) : nullptr;
    if (!actions) return out;
    bool wantsReply = false;
    for (const Json &entry : *actions) {
        if (!entry.is_object()) continue;
        const QString id = json::text(entry, "id");
        const QString label = json::text(entry, "label").trimmed();
        if (id.isEmpty() || label.isEmpty()) continue;
        if (id == u"reply_input") {
            wantsReply = true;
            continue;
        }
        // Continues instead of stopping, because a reply_input entry may still follow the first
        // two buttons. That entry does not count towards the two, and repeats of it give a single
        // reply button.
        if (out.size() >= 2) continue;
        out.append({label.left(24), id + QLatin1Char(':') + frameId, std::nullopt});
    }
    if (wantsReply) out.append({QStringLiteral("Send"), QStringLiteral("reply_input:") + frameId, QStringLiteral("reply_input")});
    return out;
}

QVariantList DesktopNotificationService::macActionsFor(const QList<QuickAction> &actions) {
    QVariantList records;
    for (const QuickAction &a : actions) {
        // An action with a text input gets the fixed titles here; its own title is not used.
        if (a.textInputId)
            records.append(QVariantMap{{QStringLiteral("id"), a.id},
                                       {QStringLiteral("title"), QStringLiteral("Reply")},
                                       {QStringLiteral("input"), true},
                                       {QStringLiteral("buttonTitle"), QStringLiteral("Send")},
                                       {QStringLiteral("placeholder"), QStringLiteral("Reply…")}});
        else
            records.append(QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("title"), a.title}});
    }
    return records;
}

// Derives the id from the contents of the records, so equal action lists always get the same id
// and a changed id, title or input flag gives another. As the action ids contain the frame id,
// buttons of different frames normally get different categories.
QString DesktopNotificationService::macCategoryIdFor(const QList<QuickAction> &actions) {
    QStringList parts;
    for (const QVariant &record : macActionsFor(actions)) {
        const QVariantMap r = record.toMap();
        // Characters 0 and 1 separate fields and records, so that "ab" + "c" and "a" + "bc" do not
        // run together into the same text.
        parts << r.value(QStringLiteral("id")).toString() + QChar(0) + r.value(QStringLiteral("title")).toString() + QChar(0) +
                     (r.value(QStringLiteral("input")).toBool() ? QStringLiteral("true") : QString());
    }
    const QByteArray digest = QCryptographicHash::hash(parts.join(QChar(1)).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("zqn_") + QString::fromLatin1(digest.left(16));
}

// Entry point for a frame. Exceptions end in the log here, so a malformed frame does not reach the
// caller as a failure.
QCoro::Task<> DesktopNotificationService::handleChannelFrame(Json frame) {
    QPointer<DesktopNotificationService> self(this);
    try {
        const std::optional<QString> id = json::optText(json::present(frame, "id"));
        if (id) {
            // The id is recorded before the first wait, so a second delivery is dropped even while
            // the first is still being shown. It stays recorded if showing fails. Frames without
            // an id are not checked for repeats.
            if (_seen.contains(*id)) co_return;
            _seen.insert(*id);
        }
        const Json *data = json::object(json::member(frame, "data"));
        // The server asking where the person is: answered, never shown.
        if (data && NotificationService::isContextProbe(*data)) {
            co_await NotificationService::handleContextProbe();
            co_return;
        }
        // Missing data becomes an empty object, so the lookups below need no further null checks.
        const Json payload = data ? *data : Json::object();
        // A settled approval and a frame with nothing to show stay silent; a frame without its
        // own texts shows those its data carries.
        const QString visibleTitle = json::text(frame, "title").trimmed();
        const QString visibleBody = json::text(frame, "body").trimmed();
        if (NotificationIds::isSilent(payload, visibleTitle, visibleBody)) co_return;
        const QString title = visibleTitle.isEmpty() ? json::text(payload, "title").trimmed() : visibleTitle;
        const QString body = visibleBody.isEmpty() ? json::text(payload, "body").trimmed() : visibleBody;
        if (id && data) _payloads.insert(*id, *data);
        auto optional = [](const QString &text) -> std::optional<QString> {
            if (text.isEmpty()) return std::nullopt;
            return text;
        };
        const std::optional<QString> picture = optional(json::text(payload, "imageUrl").trimmed());
        const std::optional<QString> sender = optional(
            json::member(payload, "senderName") ? json::text(payload, "senderName").trimmed() : json::text(payload, "agentName").trimmed());
        // A frame without an id passes an empty one, which yields no buttons.
        const QList<QuickAction> actions = quickReplyActions(id.value_or(QString()), payload);
        QCoro::Task<> showing = show(title, body, payload, actions, picture, sender);
        co_await std::move(showing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-notify] frame handling failed:" << QString::fromUtf8(e.what());
    }
}

// Registers the buttons with the native side and gives the category id only when the answer is the
// boolean true. Any other answer, an error or two seconds without a reply gives nullopt, and the
// notification is then shown without a category.
QCoro::Task<std::optional<QString>> DesktopNotificationService::categoryFor(QList<QuickAction> actions) {
    const QString id = macCategoryIdFor(actions);
    try {
        const platform::channels::MethodChannel channel(kCategoriesChannel);
        QVariantMap arguments;
        arguments.insert(QStringLiteral("id"), id);
        arguments.insert(QStringLiteral("actions"), macActionsFor(actions));
        QCoro::Task<QVariant> registering = channel.invokeMethod(QStringLiteral("register"), arguments);
        QCoro::Task<QVariant> limited = platform::withTimeout(std::move(registering), std::chrono::seconds(2));
        const QVariant answer = co_await std::move(limited);
        if (answer.typeId() == QMetaType::Bool && answer.toBool()) co_return id;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-notify] mac category failed:" << QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Waits for the icon and then the category before posting; both are optional, so a failure of
// either still lets the notification out.
QCoro::Task<> DesktopNotificationService::show(QString title, QString body, Json payload, QList<QuickAction> actions,
                                               std::optional<QString> pictureUrl, std::optional<QString> senderName) {
    QPointer<DesktopNotificationService> self(this);
    try {
        QCoro::Task<std::optional<QString>> fetching = assistantIconFile(pictureUrl);
        const std::optional<QString> icon = co_await std::move(fetching);
        // The service may have been destroyed during the wait, and the steps below use its
        // members.
        if (!self) co_return;
        std::optional<QString> category;
        if (!actions.isEmpty()) {
            QCoro::Task<std::optional<QString>> registering = categoryFor(actions);
            category = co_await std::move(registering);
        }
        if (!self) co_return;
        // Taken only after the waits, so a notification abandoned because the service is gone uses
        // up no key.
        const quint32 key = _nextId++;
        // No subtitle on this desktop: the sender joins the title.
        const QString sender = senderName.value_or(QString()).trimmed();
        // Title "Report" from sender "Helper" is shown as "Report — Helper".
        if (!sender.isEmpty()) title += QStringLiteral(" — ") + sender;
        QCoro::Task<> posting = post(key, title, body, payload, category, icon);
        co_await std::move(posting);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-notify] show failed:" << QString::fromUtf8(e.what());
    }
}

QCoro::Task<> DesktopNotificationService::post(quint32 key, QString title, QString body, Json payload,
                                               std::optional<QString> category, std::optional<QString> icon) {
    platform::DesktopNotifier::Notification n;
    n.key = key;
    n.title = title;
    n.body = body;
    // A payload that is not an object is replaced by an empty one before the field lookups below.
    n.payload = payload.is_object() ? payload : Json::object();
    n.category = category.value_or(QString());
    n.imagePath = icon.value_or(QString());
    n.urgency = urgencyFor(n.payload);
    // An approval ask is tracked before it is posted, so its key is known by the time the
    // notification is out.
    if (const QString askId = json::text(n.payload, "device_approval_id").trimmed(); !askId.isEmpty()) followAsk(askId, key);
    post(n);
    co_return;
}

// A non-blank device_approval_id marks an ask waiting for the person, which makes the notification
// critical; the same field decides whether post tracks it.
platform::DesktopNotifier::Urgency DesktopNotificationService::urgencyFor(const Json &payload) {
    return json::text(payload, "device_approval_id").trimmed().isEmpty() ? platform::DesktopNotifier::Urgency::normal
                                                                         : platform::DesktopNotifier::Urgency::critical;
}

void DesktopNotificationService::followAsk(const QString &askId, quint32 key) {
    // Recorded before subscribing, so that a list delivered during the subscription would already
    // find the key. One subscription serves all asks, hence the early return.
    _askKeys.insert(askId, key);
    if (_asksSub.isActive()) return;
    QPointer<DesktopNotificationService> self(this);
    // The callback holds a QPointer because it can outlast the call that set it up.
    _asksSub = BrowserApprovalService::instance().pending([self](const BrowserApprovalService::Cards &cards) {
        if (!self) return;
        QSet<QString> ids;
        for (const auto &card : cards) ids.insert(card.value(QStringLiteral("id")).toString());
        self->asksPending(ids);
    });
}

// Closes a notification only after its ask has been seen pending and has then gone. For ask A, the
// lists {}, {A}, {} mean: keep, mark as seen, close. Closing on the first empty list would remove
// a notification whose ask has not arrived yet.
void DesktopNotificationService::asksPending(const QSet<QString> &pending) {
    for (auto it = _askKeys.begin(); it != _askKeys.end();) {
        if (pending.contains(it.key())) {
            _askSeen.insert(it.key());
            ++it;
        } else if (_askSeen.remove(it.key())) {
            NotificationService::instance().localNotifier().close(it.value());
            // erase returns the next entry, so this branch must not advance the iterator itself.
            it = _askKeys.erase(it);
        } else {
            ++it;  // not stored yet, or not yet delivered here
        }
    }
}

void DesktopNotificationService::post(const platform::DesktopNotifier::Notification &notification) {
    NotificationService::instance().localNotifier().show(notification);
}

platform::DesktopNotifier::Notification DesktopNotificationService::thinkingNotification(const QString &text,
                                                                                        const std::optional<QString> &agentName,
                                                                                        const std::optional<QString> &icon) {
    QString t = text.trimmed();
    // Text of up to 120 characters stays whole; 121 characters become 117 plus the ellipsis, 118
    // in all.
    if (t.size() > 120) t = t.left(117) + QStringLiteral("…");
    const QString name = agentName.value_or(QString()).trimmed();
    platform::DesktopNotifier::Notification n;
    // Thinking notifications share one fixed key instead of drawing from _nextId.
    n.key = ThinkingId;
    n.title = name.isEmpty() ? QStringLiteral("Companion") : name;
    n.body = t;
    n.payload = Json{{"type", "companion_thinking"}, {"route", "chat"}};
    n.imagePath = icon.value_or(QString());
    n.silent = true;
    return n;
}

QCoro::Task<> DesktopNotificationService::showThinking(std::optional<QString> pictureUrl, QString text,
                                                       std::optional<QString> agentName) {
    QPointer<DesktopNotificationService> self(this);
    try {
        // Blank text ends here, before an icon is fetched for nothing.
        if (text.trimmed().isEmpty()) co_return;
        QCoro::Task<std::optional<QString>> fetching = assistantIconFile(pictureUrl);
        const std::optional<QString> icon = co_await std::move(fetching);
        if (!self) co_return;
        post(thinkingNotification(text, agentName, icon));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-notify] showThinking failed:" << QString::fromUtf8(e.what());
    }
}

QCoro::Task<> DesktopNotificationService::showLoopDue(QString loopId, QString title, QString body) {
    // The payload keeps the loop's plain title; the clock sign is added only to the title shown.
    const Json payload{{"type", "loop_due"}, {"route", "today"}, {"loop_id", toStd(loopId)}, {"title", toStd(title)}, {"body", toStd(body)}};
    QList<QuickAction> actions;
    QuickAction done;
    done.title = QStringLiteral("Done");
    // The part before the colon names the action and the rest is the loop id, the same shape as
    // the quick reply ids.
    done.id = QStringLiteral("loop_done:") + loopId;
    QuickAction later;
    later.title = QStringLiteral("In 1 hour");
    later.id = QStringLiteral("loop_snooze:") + loopId;
    actions << done << later;
    QCoro::Task<> showing = show(QStringLiteral("⏰ ") + title, body, payload, actions);
    co_await std::move(showing);
}

// Makes the icon folder and reports whether it may be used. The result of mkpath is not needed,
// since a failed creation shows up in the isDir test.
bool DesktopNotificationService::ensureIconFolder() {
    QDir().mkpath(_iconFolder);
    const QFileInfo info(_iconFolder);
    // A folder another user could have planted, or a link to elsewhere, is not ours to write in.
    if (!info.isDir() || info.isSymLink() || info.ownerId() != QFileInfo(QDir::homePath()).ownerId()) return false;
    // Applied on each call, so an existing folder is narrowed to its owner as well; if that fails,
    // the folder counts as unusable.
    return QFile::setPermissions(_iconFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Finds a picture file in order of preference: the cached or downloaded avatar, then the mascot
// copied earlier, then a fresh copy of the bundled mascot. A failed download falls through to the
// mascot; an address that is not https goes there directly. Nullopt means no icon, and callers
// post without one.
QCoro::Task<std::optional<QString>> DesktopNotificationService::assistantIconFile(std::optional<QString> pictureUrl) {
    QPointer<DesktopNotificationService> self(this);
    const QString url = pictureUrl.value_or(QString());
    if (url.startsWith(u"https://")) {
        // The file is looked at again because the cache folder may have been emptied since the
        // address was remembered.
        if (const QString cached = _iconOfUrl.value(url); !cached.isEmpty() && isPlainFile(cached)) co_return cached;
        try {
            // Thrown to reach the handler below, which logs it and lets the mascot take over.
            if (!ensureIconFolder()) throw std::runtime_error("the icon folder is not private");
            // The name depends on the address alone, so fetching the same address again lands on
            // the same file. Sixteen hex digits of the hash are kept.
            const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
            const QString file = _iconFolder + QStringLiteral("/zq_assistant_") + QString::fromLatin1(digest) + QStringLiteral(".png");
            // Removes a link left under this name, so that the download does not write to wherever
            // it points.
            if (QFileInfo(file).isSymLink()) QFile::remove(file);
            auto cancel = platform::CancellationToken::create();
            platform::net::Request request = platform::net::Request::of("GET", QUrl(url));
            request.timeout = std::chrono::seconds(8);
            request.cancel = cancel;
            platform::net::DownloadOptions options;
            // The callback holds the token weakly, so it does not keep the token alive by itself.
            std::weak_ptr<platform::CancellationToken> weak = cancel;
            options.progress = [weak](qint64 received, qint64 total) {
                // Checking the announced total as well as the received bytes lets an oversized
                // picture be cancelled at the first progress report that states its size.
                if (received > MaxIconBytes || total > MaxIconBytes)
                    if (auto token = weak.lock()) token->cancel();
            };
            QCoro::Task<platform::net::Response> downloading = platform::net::download(request, file, options);
            const platform::net::Response response = co_await std::move(downloading);
            if (!self) co_return std::nullopt;
            // Only a 200 with a non-empty plain file is remembered; an empty body is treated as a
            // failure and the file is removed.
            if (response.ok() && response.status == 200 && isPlainFile(file) && QFileInfo(file).size() > 0) {
                _iconOfUrl.insert(url, file);
                co_return file;
            }
            QFile::remove(file);
            throw std::runtime_error(response.ok() ? "HTTP " + std::to_string(response.status) : response.errorString.toStdString());
        } catch (const std::exception &e) {
            qDebug().noquote() << "[desktop-notify] avatar image fetch failed:" << QString::fromUtf8(e.what());
        }
    }
    // Also reached after a failed download, during which the service may have gone; _mascot must
    // not be read then.
    if (!self) co_return std::nullopt;
    if (const QString mascot = _mascot; !mascot.isEmpty() && isPlainFile(mascot)) co_return mascot;
    const QString asset = QStringLiteral(":/assets/images/mascot.png");
    if (!QFile::exists(asset) || !ensureIconFolder()) {
        qDebug().noquote() << "[desktop-notify] assistant icon unavailable: no mascot picture";
        co_return std::nullopt;
    }
    const QString target = _iconFolder + QStringLiteral("/zq_assistant_icon.png");
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(asset, target)) {
        qDebug().noquote() << "[desktop-notify] assistant icon unavailable: could not copy the mascot";
        co_return std::nullopt;
    }
    // A file copied out of Qt resources is read-only; this gives its owner write access.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Remembered only after a successful copy, so later calls can return it without copying again.
    _mascot = target;
    co_return target;
}

} // namespace qh
