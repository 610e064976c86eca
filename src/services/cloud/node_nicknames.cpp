/*
 * Keeps the signed-in person's names for nodes in step with their user document. One subscription
 * follows sign-in and restarts the other, on the document, through _listen. Changes to the map
 * pass through _set, which signals only when the content differs.
 */
#include "services/cloud/node_nicknames.h"

#include <QPointer>
#include <QVariantMap>
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"

namespace qh {

NodeNicknames::~NodeNicknames() = default;

NodeNicknames *NodeNicknames::instance() {
    return platform::Registry::instance().tryFind<NodeNicknames>().get();
}

QMap<QString, QString> NodeNicknames::mapOf(const Json &nicknames) {
    QMap<QString, QString> map;
    if (!nicknames.is_object()) return map;
    for (auto it = nicknames.begin(); it != nicknames.end(); ++it) {
        // Values that are not strings and blank names are dropped: {"a": " Desk ", "b": " ", "c":
        // 3} leaves only "a" with "Desk".
        if (!it.value().is_string()) continue;
        const QString name = fromStd(it.value().get<std::string>()).trimmed();
        if (!name.isEmpty()) map.insert(fromStd(it.key()), name);
    }
    return map;
}

void NodeNicknames::onInit() {
    _listen();
    if (auto *auth = AppCloud::auth()) {
        QPointer self(this);
        // The first report repeats the state _listen just read.
        std::optional<QString> last = auth->currentUser() ? auth->currentUser()->uid : QString();
        // The lambda keeps its own last uid, with signed out as an empty one, so a repeated report
        // for the same person does not restart the watch.
        _auth = auth->authStateChanges([self, last](const std::optional<platform::cloud::CloudUser> &user) mutable {
            const QString uid = user ? user->uid : QString();
            if (!self || (last && *last == uid)) return;
            last = uid;
            self->_listen();
        });
    }
}

void NodeNicknames::onClose() {
    _doc = {};
    _auth = {};
}

void NodeNicknames::_listen() {
    // The old watch goes first, so the previous person's document cannot refill the map once it is
    // cleared.
    _doc = {};
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        _set({});
        return;
    }
    // The person changed: the previous person's names never show for the next one.
    _set({});
    QPointer self(this);
    _doc = UserDocStream::watch([self](const UserDocStream::Snapshot &snap) {
        if (!self) return;
        const Json data = snap.data().toJson();
        const Json *nicknames = json::object(json::member(data, "nodeNicknames"));
        // A snapshot without a "nodeNicknames" object keeps the names already held, while an empty
        // object clears them.
        if (nicknames) self->_set(mapOf(*nicknames));
    });
}

void NodeNicknames::_set(QMap<QString, QString> map) {
    if (map == _map) return;
    _map = std::move(map);
    emit nicknamesChanged();
}

QVariantMap NodeNicknames::nicknameMap() const {
    QVariantMap m;
    for (auto it = _map.cbegin(); it != _map.cend(); ++it) m.insert(it.key(), it.value());
    return m;
}

} // namespace qh
