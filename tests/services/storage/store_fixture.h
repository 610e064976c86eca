#pragma once
#include <gtest/gtest.h>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "cloud_admin.h"
#include "core/encryption_service.h"
#include "fake_server.h"
#include "fake_signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/storage/storage_prefs.h"
#include "temp_home.h"

namespace qh::test {

using platform::cloud::CloudArray;
using platform::cloud::CloudDb;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Records the lines of the store's named loggers.
class StoreLog {
public:
    StoreLog() {
        s_lines = &lines;
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
            const QByteArray category(ctx.category ? ctx.category : "");
            if (category == "StoragePrefs" || category == "ChatSync") s_lines->append(msg);
        });
    }
    ~StoreLog() {
        qInstallMessageHandler(_previous);
        s_lines = nullptr;
    }
    bool has(const QString &text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); });
    }
    QStringList lines;

private:
    static inline QStringList *s_lines = nullptr;
    QtMessageHandler _previous;
};

// A signed-in person, an embedded cloud database acting as the server, and the store wired
// to both; the current avatar is "av1" unless a test changes `currentAvatar`.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        auth.signIn(uid, QStringLiteral("ann@mail.example"));
        AppCloud::setDb(db.get());
        // A copy: QCoro's return_value(U &&) moves from a named member, which would then be empty.
        StoragePrefs::setCurrentAvatarIdSource([this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(currentAvatar); });
    }
    ~StoreTest() override {
        runTask(StoragePrefs::dispose());
        AppCloud::setDb(nullptr);
        StoragePrefs::setCurrentAvatarIdSource(nullptr);
    }

    platform::prefs::Prefs &prefs() { return platform::prefs::Prefs::instance(); }

    // The local journal cache as stored.
    Json cache(const char *key = "entries") {
        const auto text = prefs().getString(QString::fromLatin1(key));
        return text ? Json::parse(text->toStdString()) : Json();
    }
    void setCache(const Json &list, const char *key = "entries") {
        prefs().setString(QString::fromLatin1(key), QString::fromStdString(list.dump()));
    }
    QStringList ids(const Json &list) {
        QStringList out;
        for (const Json &e : list) out << QString::fromStdString(e.value("id", std::string("?")));
        return out;
    }
    QStringList ids(const QList<Json> &list) {
        QStringList out;
        for (const Json &e : list) out << QString::fromStdString(e.value("id", std::string("?")));
        return out;
    }
    // The "entries" of a day document on the server, as plain JSON.
    Json dayEntries(const QString &day, const QString &who = {}) {
        const auto doc = admin.read("users/" + (who.isEmpty() ? uid : who) + "/journal_entries/" + day);
        if (!doc) return Json();
        const CloudValue *entries = doc->find(QStringLiteral("entries"));
        return entries ? StoragePrefs::toJsonSafeValue(*entries) : Json();
    }

    // Until the server answered every write queued so far: the store's writes return once queued.
    void acknowledged() { runTask(db->waitForPendingWrites()); }
    template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task)); }
    void run(QCoro::Task<> task) { runTask(std::move(task)); }
    // The message of the StoragePrefsError the task fails with; empty when it succeeds.
    template <typename T> std::string failureOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return e.what();
        }
        return {};
    }

    // The product server stands in on loopback, so that a call the store makes beside its writes
    // (the journal embedding's delete) never goes out to the real host name: its lookup can take
    // longer than a test's time limit on a busy machine.
    FakeServer productServer;
    EnvConfig::ScopedOverride productOrigin{productServer.baseUrl().toString(), std::nullopt};
    const QString uid = QStringLiteral("u1");
    std::optional<QString> currentAvatar = QStringLiteral("av1");
    FakeSignedInUser auth;
    std::unique_ptr<CloudDb> db = std::make_unique<CloudDb>(TempHome::current()->path() + QStringLiteral("/clouddb"));
    CloudAdmin admin{*db};
    StoreLog log;
};

// A journal entry map of the current avatar with the fields that the tests vary.
inline Json entry(const char *id, const char *date, Json extra = Json::object()) {
    Json e = {{"id", id}, {"date", date}, {"title", std::string("Title ") + id}, {"entry", "text"}, {"analysis", "An analysis"},
              {"avatar_id", "av1"}, {"avatar_name", "Nova"}};
    for (const auto &[k, v] : extra.items()) e[k] = v;
    return e;
}

inline CloudValue cloud(const Json &json) { return CloudValue::fromJson(json); }

} // namespace qh::test
