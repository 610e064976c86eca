/*
 * Keeps the roster of computers whose screens can be opened and makes the calls that set up a
 * screen session. refresh asks the server for devices, passes the reply through rosterOf and
 * computersOf, and stores the sorted list that QML reads as maps. The session calls go through
 * runDeviceTool and use no roster state: the caller passes a CloudComputer, screenOpen returns an
 * offer with a session id, and screenAnswer and screenClose take such an id. deviceResult turns a
 * reported failure into CloudScreenError, which screenSources swallows and screenOpen and
 * screenAnswer let through.
 */
#include "services/cloud/cloud_computers.h"

#include "platform/net/own_requests.h"

#include <QDebug>
#include <QJSEngine>
#include <QPointer>
#include <algorithm>
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/tools/web_client.h"

namespace qh {

namespace {

const QString kSources = QStringLiteral("android_screen_sources");
const QString kOpen = QStringLiteral("android_screen_open");
const QString kAnswer = QStringLiteral("android_screen_answer");
const QString kClose = QStringLiteral("android_screen_close");

bool shareable(const QString &kind) {
    return kind == QLatin1String("android.instance") || kind == QLatin1String("desktop.screen");
}

// An unknown number leaves its key out, so a view can tell it from a real 0.
void putNumber(QVariantMap &map, const char *key, const std::optional<qint64> &value) {
    if (value) map.insert(QLatin1String(key), *value);
}

} // namespace

bool CloudComputer::runs(const QString &id) const {
    // nodeId may be empty, so without the first test an empty id would match a device that has
    // none.
    return !id.isEmpty() && (id == nodeId || id == node || nodeIds.contains(id));
}

QString CloudComputer::sizeLine() const {
    QStringList parts;
    if (cpus) parts << QString::number(*cpus) + QStringLiteral(" vCPU");
    if (ram) parts << QString::number(*ram) + QStringLiteral(" GB");
    // The screen size needs both numbers; a width alone adds nothing to the line.
    if (width && height) parts << QString::number(*width) + QStringLiteral("×") + QString::number(*height);
    return parts.join(QStringLiteral(" · "));
}

QVariantMap CloudComputer::toMap() const {
    QVariantMap map{{QStringLiteral("node"), node},         {QStringLiteral("nodeId"), nodeId},
                    {QStringLiteral("nodeIds"), nodeIds},   {QStringLiteral("kind"), kind},
                    {QStringLiteral("name"), name},         {QStringLiteral("state"), state},
                    {QStringLiteral("inUse"), inUse},       {QStringLiteral("deviceSelector"), deviceSelector()}};
    putNumber(map, "cpus", cpus);
    putNumber(map, "ram", ram);
    putNumber(map, "width", width);
    putNumber(map, "height", height);
    return map;
}

ScreenSource ScreenSource::fromJson(const Json &record) {
    ScreenSource s;
    s.id = json::text(json::member(record, "id"));
    s.label = json::present(record, "label") ? json::text(record, "label") : json::text(record, "name");
    if (json::present(record, "type")) s.type = json::text(record, "type");
    s.left = CloudComputers::intOf(json::member(record, "left"));
    s.top = CloudComputers::intOf(json::member(record, "top"));
    s.width = CloudComputers::intOf(json::member(record, "width"));
    s.height = CloudComputers::intOf(json::member(record, "height"));
    s.primary = json::isTrue(record, "primary");
    return s;
}

CloudComputers &CloudComputers::instance() {
    static CloudComputers computers(nullptr);
    return computers;
}

CloudComputers *CloudComputers::create(QQmlEngine *, QJSEngine *) {
    CloudComputers *computers = &instance();
    // The object is a function-local static with no parent, so the QML engine must not take
    // ownership and delete it.
    QJSEngine::setObjectOwnership(computers, QJSEngine::CppOwnership);
    return computers;
}

std::optional<qint64> CloudComputers::intOf(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    // JSON integers are taken directly; everything else goes through its text, so " 16 " gives 16
    // while "16 GB" does not convert and gives none.
    if (value->is_number_integer() || value->is_number_unsigned()) return json::optInt(value);
    bool ok = false;
    const qint64 n = json::text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

Json CloudComputers::fallbackIceServers() {
    return Json::array({Json{{"urls", Json::array({"stun:stun.l.google.com:19302"})}}});
}

Json CloudComputers::rosterOf(const Json &reply) {
    const Json *level = &reply;
    // Looks for "devices" on at most five levels, stepping into "data" or, failing that, "result".
    // For {"result": {"data": {"devices": [...]}}} the list is found on the third pass. A level
    // with neither wrapper ends the search with an empty array.
    for (int depth = 0; depth < 5 && level && level->is_object(); ++depth) {
        if (const Json *devices = json::array(json::member(*level, "devices"))) {
            Json found = Json::array();
            for (const Json &d : *devices)
                if (d.is_object()) found.push_back(d);
            return found;
        }
        const Json *data = json::member(*level, "data");
        level = data ? data : json::member(*level, "result");
    }
    return Json::array();
}

QList<CloudComputer> CloudComputers::computersOf(const Json &devices) {
    QList<CloudComputer> list;
    for (const Json &device : devices) {
        const QString node = json::text(json::member(device, "name"));
        const Json *can = json::array(json::member(device, "can"));
        // A device without a name or a "can" list is skipped, which keeps CloudComputer::node
        // non-empty and gives deviceSelector something to fall back on.
        if (node.isEmpty() || !can) continue;
        QStringList ids;
        if (const Json *given = json::array(json::member(device, "ids")))
            for (const Json &id : *given)
                if (const QString t = json::text(&id); !t.isEmpty()) ids << t;
        // Each shareable capability becomes its own entry, so a device with an Android instance
        // and a desktop screen gives two computers with the same node and ids.
        for (const Json &capability : *can) {
            if (!capability.is_object()) continue;
            const QString kind = json::text(json::member(capability, "kind"));
            if (!shareable(kind)) continue;
            CloudComputer c;
            c.node = node;
            c.nodeId = json::text(json::member(device, "id"));
            c.nodeIds = ids;
            c.kind = kind;
            c.name = json::text(json::member(capability, "name"));
            if (json::present(capability, "state")) c.state = json::text(capability, "state");
            c.cpus = intOf(json::member(capability, "cpus"));
            c.ram = intOf(json::member(capability, "ram"));
            c.width = intOf(json::member(capability, "width"));
            c.height = intOf(json::member(capability, "height"));
            c.inUse = json::isTrue(capability, "inUse");
            list << c;
        }
    }
    // Plain character-code order: upper case before lower case.
    std::stable_sort(list.begin(), list.end(), [](const CloudComputer &a, const CloudComputer &b) {
        // Equal names count as not less, so the stable sort leaves them in reply order and an
        // identical reply compares equal to the stored roster in refresh.
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return list;
}

Json CloudComputers::deviceResult(const Json &reply) {
    const Json *inner = json::object(json::member(reply, "result"));
    const Json &result = inner ? *inner : reply;
    // Failure can be reported on either level: "success" on the outer reply or "error" in the
    // inner result. A reply without a "result" object serves as its own result.
    if (!json::isFalse(reply, "success") && !json::present(result, "error")) return result;
    QString text = json::text(json::member(result, "error"));
    // The inner error text comes first, then the outer one, then fixed wording, so the exception
    // has a message to show in each case.
    if (text.isEmpty()) text = json::text(json::member(reply, "error"));
    if (text.isEmpty()) text = QStringLiteral("the node refused");
    throw CloudScreenError(text);
}

ScreenOffer CloudComputers::offerOf(const Json &result) {
    ScreenOffer o;
    o.sessionId = json::text(json::member(result, "sessionId"));
    o.offer = json::text(json::member(result, "offer"));
    o.width = intOf(json::member(result, "width")).value_or(0);
    o.height = intOf(json::member(result, "height")).value_or(0);
    // A given array is used even when it is empty or has no objects in it; the fallback server
    // applies only when "iceServers" is not an array.
    if (const Json *servers = json::array(json::member(result, "iceServers"))) {
        for (const Json &s : *servers)
            if (s.is_object()) o.iceServers.push_back(s);
    } else {
        o.iceServers = fallbackIceServers();
    }
    if (json::present(result, "iceTransportPolicy")) o.iceTransportPolicy = json::text(result, "iceTransportPolicy");
    return o;
}

QVariantList CloudComputers::computerMaps() const {
    QVariantList list;
    for (const CloudComputer &c : _computers) list << c.toMap();
    return list;
}

QCoro::Task<Json> CloudComputers::runDeviceTool(QString tool, Json arguments, QString device) {
    // Marked as this app's own: the computer it names may be this one, which acts for no other
    // device before one is there but does for the person at it.
    if (arguments.is_object()) arguments[platform::OwnRequests::ArgumentKey] = toStd(platform::OwnRequests::issue());
    // The client and the by-value parameters live in the coroutine's frame, so they stay valid
    // while the call is suspended.
    WebClient client;
    WebClient::ServerToolOptions options;
    options.device = device;
    QCoro::Task<Json> running = client.runServerTool(tool, std::move(arguments), options);
    Json reply = co_await std::move(running);
    co_return reply;
}

// Lets QML start a refresh without awaiting it. Unlike refresh, it forces by default and so skips
// the freshness test.
void CloudComputers::reload(bool force) { platform::fireAndForget(refresh(force), QStringLiteral("[cloud] refresh")); }

QCoro::Task<> CloudComputers::refresh(bool force) {
    // _refreshedAt moves only on success: a call 10 s after a good reply returns at once, but
    // after a failed first load the next call asks again.
    if (!force && _refreshedAt && (platform::now().millis() - _refreshedAt->millis()) < FreshForMs) co_return;
    // A call made during a running load returns without waiting for it, even when forced.
    if (_loading) co_return;
    // The object may be destroyed while the reply is awaited, so self is tested after the await
    // and in the handler before members are touched.
    QPointer self(this);
    _loading = true;
    emit loadingChanged();
    try {
        WebClient client;
        QCoro::Task<Json> asking = client.runServerTool(QStringLiteral("list_devices"), Json::object());
        const Json reply = co_await std::move(asking);
        if (!self) co_return;
        QList<CloudComputer> next = computersOf(rosterOf(reply));
        // Compared before the move, since next is no longer usable for it afterwards; views are
        // told only of a roster that differs.
        const bool changed = next != _computers;
        _computers = std::move(next);
        const bool hadError = _error.has_value();
        _error.reset();
        _refreshedAt = platform::now();
        if (changed) emit computersChanged();
        if (hadError) emit errorChanged();
    } catch (...) {
        if (!self) co_return;
        const QString text = platform::errorText(std::current_exception());
        // The previous roster and its time stay as they were, so views keep showing the last good
        // list next to the error.
        _error = text;
        qDebug().noquote() << "[cloud] refresh failed: " + text;
        emit errorChanged();
    }
    // Reached after success and failure alike; a skipped reset would make each later refresh
    // return early.
    _loading = false;
    emit loadingChanged();
}

QCoro::Task<QList<ScreenSource>> CloudComputers::screenSources(CloudComputer computer) {
    QList<ScreenSource> sources;
    try {
        Json args{{"name", toStd(computer.name)}};
        QCoro::Task<Json> asking = runDeviceTool(kSources, std::move(args), computer.deviceSelector());
        const Json result = deviceResult(co_await std::move(asking));
        if (const Json *list = json::array(json::member(result, "sources")))
            for (const Json &s : *list)
                if (s.is_object()) sources << ScreenSource::fromJson(s);
    } catch (...) {
        qDebug().noquote() << "[cloud] screenSources: " + platform::errorText(std::current_exception());
        // Drops sources gathered before a failure, so the caller gets the whole list or an empty
        // one.
        sources.clear();
    }
    co_return sources;
}

QCoro::Task<ScreenOffer> CloudComputers::screenOpen(CloudComputer computer, int maxSize, int fps,
                                                    std::optional<QString> sourceId) {
    // The device selector picks the device, and "name" carries the capability's name, since one
    // device can list several computers.
    Json args{{"name", toStd(computer.name)}, {"maxSize", maxSize}, {"fps", fps}, {"bitrate", OpenBitrate}};
    if (sourceId) args["sourceId"] = toStd(*sourceId);
    QCoro::Task<Json> asking = runDeviceTool(kOpen, std::move(args), computer.deviceSelector());
    const Json reply = co_await std::move(asking);
    // deviceResult runs first, so a refusal throws before offerOf could turn it into an offer with
    // empty fields.
    ScreenOffer offer = offerOf(deviceResult(reply));
    co_return offer;
}

QCoro::Task<> CloudComputers::screenAnswer(CloudComputer computer, QString sessionId, QString answer) {
    Json args{{"name", toStd(computer.name)}, {"sessionId", toStd(sessionId)}, {"answer", toStd(answer)}};
    QCoro::Task<Json> asking = runDeviceTool(kAnswer, std::move(args), computer.deviceSelector());
    const Json reply = co_await std::move(asking);
    // Called only for its exception on a refusal; the returned result is not needed.
    deviceResult(reply);
}

QCoro::Task<> CloudComputers::screenClose(CloudComputer computer, QString sessionId) {
    try {
        Json args{{"name", toStd(computer.name)}, {"sessionId", toStd(sessionId)}};
        QCoro::Task<Json> asking = runDeviceTool(kClose, std::move(args), computer.deviceSelector());
        // The reply is not examined, so a refusal to close passes silently, and a thrown error is
        // only logged.
        co_await std::move(asking);
    } catch (...) {
        qDebug().noquote() << "[cloud] screenClose: " + platform::errorText(std::current_exception());
    }
}

} // namespace qh
