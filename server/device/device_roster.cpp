#include "server/device/device_roster.h"

#include <QDebug>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

// A list field as the roster's readers take it: a list, never anything else (a present value
// that is not a list would make the whole entry unreadable for them).
Json listOr(const Json &frame, std::string_view key) {
    const Json *v = json::member(frame, key);
    return v && v->is_array() ? *v : Json::array();
}

// "apps" arrive as objects keyed by the app; the roster lists their names.
Json appNames(const Json &frame) {
    Json names = Json::array();
    for (const Json &app : listOr(frame, "apps")) {
        const QString name = app.is_object() ? json::text(app, "key").trimmed() : json::text(&app).trimmed();
        if (!name.isEmpty()) names.push_back(toStd(name));
    }
    return names;
}

// "skills" arrive as a list of skills; the roster gives how many.
qint64 skillCount(const Json &frame) {
    const Json *v = json::member(frame, "skills");
    if (v && v->is_array()) return qint64(v->size());
    return json::truncatedInt(v).value_or(0);
}

bool offers(const Json &entry, const QString &name) {
    for (const char *key : {"services", "capabilities"})
        for (const Json &item : listOr(entry, key)) {
            const QString n = item.is_object() ? json::text(item, "name") : json::text(&item);
            if (n == name) return true;
        }
    return false;
}

// A computer that can take agent turns and long work: a desktop app that coordinates activity.
bool coordinatesActivity(const Json &entry) {
    if (offers(entry, QStringLiteral("activity_coordinator"))) return true;
    static const QStringList desktops{QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("linux")};
    return desktops.contains(json::text(entry, "platform")) && offers(entry, QStringLiteral("open_editor"))
        && offers(entry, QStringLiteral("notify_user"));
}

void takeAnnouncement(Json &entry, const Json &frame) {
    entry["capabilities"] = listOr(frame, "capabilities");
    entry["services"] = listOr(frame, "services");
    entry["apps"] = appNames(frame);
    entry["skills"] = skillCount(frame);
}

} // namespace

Json DeviceAnswer::result() const {
    if (!json::isTrue(frame, "ok")) return nullptr;
    return json::valueOf(frame, "result");
}

struct DeviceRoster::Question {
    int waiting = 0;
    std::vector<DeviceAnswer> answers;
    std::shared_ptr<platform::ResultSlot<void>> done = std::make_shared<platform::ResultSlot<void>>();
};

std::shared_ptr<DeviceRoster> DeviceRoster::of(ServerContext &context) {
    if (!context.devices) context.devices = std::make_shared<DeviceRoster>();
    return context.devices;
}

DeviceRoster::Link *DeviceRoster::find(LinkId link) {
    const auto it = _links.find(link);
    return it == _links.end() ? nullptr : &it->second;
}

const DeviceRoster::Link *DeviceRoster::find(LinkId link) const {
    const auto it = _links.find(link);
    return it == _links.end() ? nullptr : &it->second;
}

DeviceRoster::LinkId DeviceRoster::open(const QString &uid, Sender send) {
    const LinkId id = _nextLink++;
    Link link;
    link.uid = uid;
    link.send = std::move(send);
    _links[id] = std::move(link);
    return id;
}

void DeviceRoster::close(LinkId link) {
    _links.erase(link);
    // Its questions will get no answer: count it as given.
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (it->second.first != link) {
            ++it;
            continue;
        }
        std::shared_ptr<Question> q = it->second.second.lock();
        it = _pending.erase(it);
        if (q && --q->waiting == 0) q->done->setValue({});
    }
}

bool DeviceRoster::registerDevice(LinkId link, const Json &frame) {
    Link *l = find(link);
    const Json *device = json::member(frame, "device");
    if (!l || !device || !device->is_object()) return false;
    Json entry = Json::object();
    entry["id"] = toStd(json::scalarText(*device, "id").trimmed());
    entry["name"] = toStd(json::text(*device, "name"));
    entry["platform"] = toStd(json::present(*device, "platform") ? json::text(*device, "platform") : QStringLiteral("unknown"));
    entry["form"] = toStd(json::present(*device, "form") ? json::text(*device, "form") : QStringLiteral("desktop"));
    entry["version"] = toStd(json::text(*device, "version"));
    entry["machineId"] = toStd(json::text(*device, "machineId"));
    takeAnnouncement(entry, frame);
    const Json *facts = json::member(*device, "facts");
    entry["facts"] = facts && facts->is_object() ? *facts : Json::object();
    l->entry = std::move(entry);
    l->registered = true;
    l->registeredAt = ++_registrations;
    if (const QString id = json::string(l->entry, "id"); !id.isEmpty()) _firstSeen.try_emplace(l->uid + u'\n' + id, l->registeredAt);
    return true;
}

bool DeviceRoster::updateCapabilities(LinkId link, const Json &frame) {
    Link *l = find(link);
    if (!l || !l->registered) return false;
    Json entry = l->entry;
    takeAnnouncement(entry, frame);
    if (entry == l->entry) return false;
    l->entry = std::move(entry);
    return true;
}

bool DeviceRoster::updateActivity(LinkId link, const Json &frame) {
    Link *l = find(link);
    if (!l || !l->registered) return false;
    Json facts = l->entry["facts"];
    if (const Json *given = json::member(frame, "facts"); given && given->is_object())
        for (auto it = given->begin(); it != given->end(); ++it) facts[it.key()] = it.value();
    if (const auto idle = json::optInt(frame, "idle_s")) facts["idleS"] = *idle;
    if (facts == l->entry["facts"]) return false;
    l->entry["facts"] = std::move(facts);
    return true;
}

void DeviceRoster::setTarget(LinkId link, const Json &frame) {
    const Link *l = find(link);
    const QString device = json::scalarText(frame, "device").trimmed();
    if (!l || device.isEmpty()) return;
    _targets[l->uid] = device;
}

void DeviceRoster::adoptStoredTarget(const QString &uid, const QString &deviceId) {
    if (uid.isEmpty() || deviceId.trimmed().isEmpty() || _targets.count(uid)) return;
    _targets[uid] = deviceId.trimmed();
}

void DeviceRoster::answer(LinkId link, const Json &frame) {
    const QString requestId = json::string(frame, "request_id");
    const auto it = _pending.find(requestId);
    // Only the device that was asked may answer, so one device cannot speak for another.
    if (it == _pending.end() || it->second.first != link) return;
    std::shared_ptr<Question> q = it->second.second.lock();
    _pending.erase(it);
    const Link *l = find(link);
    if (!q || !l) return;
    q->answers.push_back(DeviceAnswer{json::text(l->entry, "id"), json::text(l->entry, "name"), frame});
    if (--q->waiting == 0) q->done->setValue({});
}

QString DeviceRoster::uidOf(LinkId link) const {
    const Link *l = find(link);
    return l ? l->uid : QString();
}

bool DeviceRoster::isRegistered(LinkId link) const {
    const Link *l = find(link);
    return l && l->registered;
}

Json DeviceRoster::devicesOf(const QString &uid) const {
    std::vector<const Link *> mine;
    for (const auto &[id, link] : _links)
        if (link.registered && link.uid == uid) mine.push_back(&link);
    const auto placeOf = [this](const Link *link) {
        const auto seen = _firstSeen.find(link->uid + u'\n' + json::string(link->entry, "id"));
        return std::pair(seen == _firstSeen.end() ? link->registeredAt : seen->second, link->registeredAt);
    };
    std::sort(mine.begin(), mine.end(), [&](const Link *a, const Link *b) { return placeOf(a) < placeOf(b); });
    // A device that registered again (a reconnect while the old channel lingers) is listed once,
    // as it announced itself last, where it first appeared.
    std::vector<Json> entries;
    for (const Link *link : mine) {
        const QString id = json::string(link->entry, "id");
        auto same = std::find_if(entries.begin(), entries.end(), [&](const Json &e) { return !id.isEmpty() && json::string(e, "id") == id; });
        if (same != entries.end()) *same = link->entry;
        else entries.push_back(link->entry);
    }
    const auto target = _targets.find(uid);
    const QString targetId = target == _targets.end() ? QString() : target->second;
    // Agent turns and long work go to the chosen computer when it is on and able, else to the
    // first one that is.
    const Json *pick = nullptr;
    for (const Json &e : entries)
        if (coordinatesActivity(e) && !targetId.isEmpty() && json::string(e, "id") == targetId) pick = &e;
    for (const Json &e : entries)
        if (!pick && coordinatesActivity(e)) pick = &e;
    Json list = Json::array();
    for (const Json &e : entries) {
        Json entry = e;
        entry["target"] = !targetId.isEmpty() && json::string(e, "id") == targetId;
        entry["best_for"] = &e == pick ? Json::array({"turn", "render"}) : Json::array();
        list.push_back(std::move(entry));
    }
    return list;
}

void DeviceRoster::sendRoster(const QString &uid, std::optional<LinkId> except) {
    const Json frame{{"type", "devices"}, {"devices", devicesOf(uid)}};
    // A send may close a link (and so change the map): collect first.
    std::vector<Sender> senders;
    for (const auto &[id, link] : _links)
        if (link.registered && link.uid == uid && id != except) senders.push_back(link.send);
    for (const Sender &send : senders) send(frame);
}

int DeviceRoster::push(const QString &uid, const Json &frame) {
    std::vector<Sender> senders;
    for (const auto &[id, link] : _links)
        if (link.registered && link.uid == uid) senders.push_back(link.send);
    for (const Sender &send : senders) send(frame);
    return int(senders.size());
}

bool DeviceRoster::superseded(const Link &link) const {
    const QString id = json::string(link.entry, "id");
    if (id.isEmpty()) return false;
    for (const auto &[other, l] : _links)
        if (l.registered && l.uid == link.uid && l.registeredAt > link.registeredAt && json::string(l.entry, "id") == id)
            return true;
    return false;
}

bool DeviceRoster::isConnected(const QString &uid, const QString &deviceId) const {
    for (const auto &[id, link] : _links)
        if (link.registered && link.uid == uid && json::string(link.entry, "id") == deviceId) return true;
    return false;
}

QString DeviceRoster::targetOf(const QString &uid) const {
    const auto it = _targets.find(uid);
    return it == _targets.end() ? QString() : it->second;
}

QCoro::Task<std::vector<DeviceAnswer>> DeviceRoster::ask(QString uid, Json frame, std::chrono::milliseconds limit, QString deviceId) {
    auto self = shared_from_this();
    auto question = std::make_shared<Question>();
    std::vector<std::pair<QString, Sender>> sends;
    for (const auto &[id, link] : _links) {
        if (!link.registered || link.uid != uid) continue;
        if (!deviceId.isEmpty() && json::string(link.entry, "id") != deviceId) continue;
        // A device that came back on a new channel answers there; the old one it left behind
        // (a cut network tells the server nothing) would only be waited for until the limit.
        if (superseded(link)) continue;
        const QString requestId = QStringLiteral("srv_%1").arg(++_questions);
        _pending[requestId] = {id, question};
        sends.emplace_back(requestId, link.send);
        ++question->waiting;
    }
    if (sends.empty()) co_return {};
    for (const auto &[requestId, send] : sends) {
        Json asked = Json::object();
        asked["type"] = frame.value("type", "");
        asked["request_id"] = toStd(requestId);
        for (auto it = frame.begin(); it != frame.end(); ++it)
            if (it.key() != "type" && it.key() != "request_id") asked[it.key()] = it.value();
        send(asked);
    }
    std::weak_ptr<platform::ResultSlot<void>> done = question->done;
    platform::TimerHandle timer = platform::Clock::current().singleShot(
        std::chrono::duration_cast<platform::Micros>(limit), [done] {
            if (auto slot = done.lock()) slot->setValue({});
        });
    if (question->waiting > 0) co_await question->done->wait();
    timer.cancel();
    for (auto it = self->_pending.begin(); it != self->_pending.end();) {
        if (it->second.second.lock() == question) it = self->_pending.erase(it);
        else ++it;
    }
    co_return std::move(question->answers);
}

} // namespace qh::server
