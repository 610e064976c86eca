#include "base/streams/user_doc_stream.h"

#include <memory>
#include <stdexcept>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::cloud::CloudException;
using platform::cloud::CloudUser;

namespace {


std::optional<QString> currentUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// One subscription of the upstream: the auth listener and the document listener it switched to.
struct Upstream {
    StreamSink<UserDocStream::Value> sink;
    platform::Subscription authSub;
    std::optional<std::optional<QString>> lastUid;  // outer optional: nothing seen yet
    platform::Subscription inner;
    std::uint64_t innerGeneration = 0;
    bool cancelled = false;

    void fail(std::exception_ptr error) {
        if (!cancelled && sink.error) sink.error(std::move(error));
    }

    void onAuth(const std::optional<CloudUser> &user) {
        if (cancelled) return;
        std::optional<QString> uid = user ? std::optional(user->uid) : std::nullopt;
        if (lastUid && *lastUid == uid) return;  // a token refresh of the same person is no change
        lastUid = uid;
        inner.cancel();
        const std::uint64_t gen = ++innerGeneration;
        if (!uid) {
            if (sink.data) sink.data(std::nullopt);
            return;
        }
        auto *db = AppCloud::db();
        if (!db) {
            fail(std::make_exception_ptr(std::runtime_error("the cloud database is not open")));
            return;
        }
        // Cancelled before this object goes, so the raw pointer never dangles.
        inner = db->doc(QStringLiteral("users/") + *uid).onSnapshot(
            [this, gen](const UserDocStream::Snapshot &snap) {
                if (!cancelled && gen == innerGeneration && sink.data) sink.data(snap);
            },
            [this, gen](const CloudException &error) {
                if (gen == innerGeneration) fail(std::make_exception_ptr(error));
            });
    }

    void cancel() {
        cancelled = true;
        inner.cancel();
        authSub.cancel();
    }
};

} // namespace

namespace {
// Tagged: another stream may carry the same value type.
const QString kStreamTag = QStringLiteral("UserDocStream");
} // namespace

UserDocStream::Stream &UserDocStream::shared() {
    auto make = [] {
        Stream::Options options;
        options.keepAlive = KeepAlive;
        return std::make_shared<Stream>(&UserDocStream::source, options);
    };
    return *platform::Registry::instance().obtain<Stream>(make, platform::PutOptions{.tag = kStreamTag, .permanent = true});
}

platform::Subscription UserDocStream::source(StreamSink<Value> sink) {
    auto *auth = AppCloud::auth();
    if (!auth) throw std::runtime_error("the cloud project is not open");
    auto upstream = std::make_shared<Upstream>();
    upstream->sink = std::move(sink);
    upstream->authSub = auth->authStateChanges([weak = std::weak_ptr<Upstream>(upstream)](const std::optional<CloudUser> &user) {
        if (auto up = weak.lock()) up->onAuth(user);
    });
    return platform::Subscription([upstream] { upstream->cancel(); });
}

platform::Subscription UserDocStream::watch(std::function<void(const Snapshot &)> onData, std::function<void(std::exception_ptr)> onError) {
    return shared().listen(
        [onData = std::move(onData)](const Value &value) {
            if (!value) return;
            const auto uid = currentUid();
            if (uid && value->id() == *uid && onData) onData(*value);
        },
        std::move(onError));
}

std::optional<platform::cloud::CloudMap> UserDocStream::latestData() {
    // Without subscribing: no stream made yet means no value.
    const auto made = platform::Registry::instance().tryFind<Stream>(kStreamTag);
    if (!made) return std::nullopt;
    const Stream &stream = *made;
    const Value *value = stream.hasValue() ? stream.lastValue() : nullptr;
    if (!value || !*value) return std::nullopt;
    const auto uid = currentUid();
    if (!uid || (*value)->id() != *uid || !(*value)->exists()) return std::nullopt;
    return (*value)->data();
}

} // namespace qh
