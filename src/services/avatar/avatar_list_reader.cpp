/*
 * Builds one uniform row per avatar from the signed-in user's copies, the shared avatar documents
 * and the automation document. _loadAvatars drives it: it reads the copies in order of creation,
 * lets _row merge each with its shared document, looks up the current avatar, then adds the
 * automation fields. Failures are graded: one unreadable avatar or unreadable automation data is
 * logged and passed over, while a failed read of the copies or of the user document ends the load.
 */
#include "services/avatar/avatar_list_reader.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_cover.h"
#include "services/avatar/avatar_text.h"

namespace qh {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// The 21 names an energy profile may give a centre.
const QHash<QString, QString> &centreNames() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        // Three spellings for each centre: "solar center", "solarchakra" and "solar" all lead to
        // "solarChakra". The keys are lower case, so a name must be lowered before it is looked
        // up.
        for (const char *centre : {"crown", "mind", "throat", "heart", "solar", "sacral", "root"}) {
            const QString word = QString::fromLatin1(centre);
            const QString key = word + QStringLiteral("Chakra");
            table.insert(word + QStringLiteral(" center"), key);
            table.insert(word + QStringLiteral("chakra"), key);
            table.insert(word, key);
        }
        return table;
    }();
    return names;
}

// The shared document's value, else the owner's copy's; null ones count as missing.
const CloudValue *globalFirst(const CloudMap &global, const CloudMap &copy, const char *key) {
    const QString k = QString::fromLatin1(key);
    for (const CloudMap *data : {&global, &copy}) {
        const CloudValue *v = data->find(k);
        // Only null falls through to the owner's copy. An empty text in the shared document is a
        // value and wins.
        if (v && !v->isNull()) return v;
    }
    return nullptr;
}

CloudValue orDefault(const CloudValue *value, CloudValue fallback) { return value ? *value : std::move(fallback); }

// Fills only the keys still absent, so values taken from the automation document survive.
// "uploadPostProfile" has no default here: a row without a matching automation entry lacks that
// key.
void setAutomationDefaults(CloudMap &row) {
    if (!row.contains(QStringLiteral("socialAccountsConnected"))) row.insert(QStringLiteral("socialAccountsConnected"), CloudValue(CloudArray{}));
    if (!row.contains(QStringLiteral("socialAccountDetails"))) row.insert(QStringLiteral("socialAccountDetails"), CloudValue(CloudMap{}));
    if (!row.contains(QStringLiteral("isAutomationEnabled"))) row.insert(QStringLiteral("isAutomationEnabled"), CloudValue(false));
}

} // namespace

const QStringList &AvatarListReader::energyCentres() {
    // These must equal the keys centreNames() builds, since _normalizeChakraWeights looks its
    // scores up by them; a centre left out here would vanish from each row.
    static const QStringList centres{QStringLiteral("crownChakra"), QStringLiteral("mindChakra"),  QStringLiteral("throatChakra"),
                                     QStringLiteral("heartChakra"), QStringLiteral("solarChakra"), QStringLiteral("sacralChakra"),
                                     QStringLiteral("rootChakra")};
    return centres;
}

std::optional<CloudMap> AvatarListReader::_toStringDynamicMap(const CloudValue *value) {
    if (!value || !value->isMap()) return std::nullopt;
    return value->toMap();
}

// Keeps the map entries only. A list with none left counts as missing, which lets _row try the
// other document instead of settling for an empty list.
std::optional<CloudArray> AvatarListReader::_parseContextImages(const CloudValue *value) {
    if (!value || !value->isArray()) return std::nullopt;
    CloudArray maps;
    for (const CloudValue &item : value->toArray())
        if (item.isMap()) maps.push_back(item);
    if (maps.empty()) return std::nullopt;
    return maps;
}

std::optional<double> AvatarListReader::_parseToDouble(const CloudValue &value) {
    if (value.isNumber()) return value.toDouble();
    if (value.type() == CloudValue::Type::String) {
        bool ok = false;
        // Numbers stored as text are accepted: " 0.8 " gives 0.8, while "80%" and "0,8" do not
        // parse and give none.
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

double AvatarListReader::_normalizeEnergyScore(const CloudValue &weight) {
    double score = _parseToDouble(weight).value_or(0.0);
    // Scores come as fractions or as percentages, and anything above 1 is read as a percentage:
    // 0.4 stays 0.4, 1 stays 1, 75 becomes 0.75. The clamp then takes 250 (2.5) to 1 and -3 to 0.
    if (score > 1) score /= 100;
    return std::clamp(score, 0.0, 1.0);
}

CloudMap AvatarListReader::_normalizeChakraWeights(const CloudMap &profile) {
    QHash<QString, double> scores;
    for (const auto &[rawKey, value] : profile) {
        QString key = rawKey.trimmed().toLower();
        // Underscores and hyphens become spaces, so "Solar-Center" is found as "solar center".
        key.replace(u'_', u' ').replace(u'-', u' ');
        QString centre = centreNames().value(key);
        // A second try without spaces: "Heart_Chakra" has become "heart chakra", which is not in
        // the table, but "heartchakra" is. Names that fail both lookups are skipped.
        if (centre.isEmpty()) centre = centreNames().value(QString(key).remove(u' '));
        if (centre.isEmpty()) continue;
        CloudValue weight = value;
        if (value.isMap()) {
            const CloudMap &m = value.toMap();
            // The first key present decides, even if its value is unreadable: a null "weight"
            // beside a "score" of 60 gives 0.
            const CloudValue *w = m.find(QStringLiteral("weight"));
            if (!w) w = m.find(QStringLiteral("score"));
            if (!w) w = m.find(QStringLiteral("value"));
            weight = w ? *w : CloudValue(0);
        }
        // Two spellings of one centre in the same profile share a key here, and the one visited
        // last wins.
        scores.insert(centre, _normalizeEnergyScore(weight));
    }
    CloudMap out;
    // All the centres are written whatever the profile held, with 0 for those it did not name, so
    // readers need not check for a missing one.
    for (const QString &centre : energyCentres()) out.insert(centre, CloudValue(scores.value(centre, 0.0)));
    return out;
}

// Which document wins depends on the field. Most take the shared value first, "contextImages"
// prefers the owner's copy, and "createdAt" comes from the copy alone.
CloudMap AvatarListReader::_row(const QString &id, const CloudMap &copy, const CloudMap &global) {
    CloudMap row;
    row.insert(QStringLiteral("id"), CloudValue(id));
    row.insert(QStringLiteral("name"), orDefault(globalFirst(global, copy, "name"), CloudValue(id)));
    row.insert(QStringLiteral("imageUrl"), orDefault(globalFirst(global, copy, "imageUrl"), CloudValue("")));
    row.insert(QStringLiteral("coverImageUrl"), CloudValue(AvatarCover::savedCoverUrl(&global, &copy).value_or(QString())));
    row.insert(QStringLiteral("coverPosition"), orDefault(globalFirst(global, copy, "coverPosition"), CloudValue()));
    row.insert(QStringLiteral("description"), orDefault(globalFirst(global, copy, "description"), CloudValue("No description")));
    CloudMap energy = _toStringDynamicMap(copy.find(QStringLiteral("energyProfile"))).value_or(CloudMap());
    // The shared profile is laid over the owner's key by key: a copy with heart 40 and root 20
    // under a shared heart 70 gives heart 0.7 and root 0.2. Keys are compared as stored, before
    // the spellings are unified.
    for (const auto &[key, value] : _toStringDynamicMap(global.find(QStringLiteral("energyProfile"))).value_or(CloudMap()))
        energy.insert(key, value);
    row.insert(QStringLiteral("chakraScores"), CloudValue(_normalizeChakraWeights(energy)));
    const CloudValue *created = copy.find(QStringLiteral("createdAt"));
    // A copy with a null creation time gets the time of this load, so the value changes from one
    // load to the next.
    row.insert(QStringLiteral("createdAt"), created && !created->isNull() ? *created : CloudValue(platform::now()));
    row.insert(QStringLiteral("voice_sample"), orDefault(globalFirst(global, copy, "voice_sample"), CloudValue()));
    row.insert(QStringLiteral("creative_brief"), orDefault(globalFirst(global, copy, "creative_brief"), CloudValue("")));
    row.insert(QStringLiteral("inspirationProfiles"), orDefault(globalFirst(global, copy, "inspirationProfiles"), CloudValue(CloudArray{})));
    std::optional<CloudArray> images = _parseContextImages(copy.find(QStringLiteral("contextImages")));
    // Reached also when the copy's list is empty or holds no maps, as _parseContextImages gives
    // none for those.
    if (!images) images = _parseContextImages(global.find(QStringLiteral("contextImages")));
    row.insert(QStringLiteral("contextImages"), CloudValue(images.value_or(CloudArray{})));
    row.insert(QStringLiteral("profileSettings"), orDefault(globalFirst(global, copy, "profileSettings"), CloudValue()));
    return row;
}

QCoro::Task<AvatarListReader::AvatarList> AvatarListReader::_loadAvatars() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw std::runtime_error("Not signed in");
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");

    AvatarList list;
    const auto copies = db->collection(QStringLiteral("users/%1/avatars").arg(uid)).orderBy(QStringLiteral("createdAt"));
    const auto snapshot = co_await copies.get();
    for (const auto &copy : snapshot.docs()) {
        // The try sits inside the loop so that one failing avatar costs only its own row.
        try {
            const auto globalRef = db->doc(QStringLiteral("avatars/") + copy.id());
            // Awaited one at a time, which keeps the rows in the order of the query.
            const auto global = co_await globalRef.get();
            // Without a shared document the row is built from the owner's copy and the defaults.
            list.rows << _row(copy.id(), copy.data(), global.exists() ? global.data() : CloudMap());
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Error loading avatar data: ") + QString::fromUtf8(e.what());
        }
    }

    const auto userRef = db->doc(QStringLiteral("users/") + uid);
    const auto user = co_await userRef.get();
    const CloudValue *pointer = user.data().find(QStringLiteral("currentAvatar"));
    // Without a pointer map, or with a null or missing id, no current avatar is set. An id of
    // another type is treated as broken data and raised, which ends the load.
    if (pointer && pointer->isMap()) {
        const CloudValue *id = pointer->toMap().find(QStringLiteral("id"));
        if (id && !id->isNull() && id->type() != CloudValue::Type::String) throw std::runtime_error("\"currentAvatar.id\" is not a text");
        if (id && !id->isNull()) list.currentAvatarId = id->toString();
    }

    // Automation data is an extra: if reading it fails, the rows built so far are still returned.
    try {
        const auto automationRef = db->doc(QStringLiteral("avatar_automation_subscriptions/") + uid);
        const auto automation = co_await automationRef.get();
        const CloudValue *entries = automation.data().find(QStringLiteral("automationAvatars"));
        for (CloudMap &row : list.rows) {
            if (!entries || !entries->isArray()) break;
            const QString id = row.value(QStringLiteral("id")).toString();
            for (const CloudValue &entry : entries->toArray()) {
                // The first entry with this avatar's id is used, and the break below ignores later
                // ones.
                if (!entry.isMap() || entry.toMap().value(QStringLiteral("avatarId")).toString() != id) continue;
                const CloudMap &e = entry.toMap();
                CloudArray connected;
                // Each account is turned into text, so the row's list holds only texts whatever
                // types were stored.
                for (const CloudValue &v : e.value(QStringLiteral("socialAccountsConnected")).toArray())
                    connected.push_back(CloudValue(avatar_text::textForm(v)));
                row.insert(QStringLiteral("socialAccountsConnected"), CloudValue(connected));
                row.insert(QStringLiteral("socialAccountDetails"), CloudValue(e.value(QStringLiteral("socialAccountDetails")).toMap()));
                // Compared with a real true, so a missing or null flag does not switch automation
                // on.
                row.insert(QStringLiteral("isAutomationEnabled"), CloudValue(e.value(QStringLiteral("isActive")) == CloudValue(true)));
                row.insert(QStringLiteral("uploadPostProfile"), e.value(QStringLiteral("uploadPostProfile")));
                break;
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Error fetching social connections: ") + QString::fromUtf8(e.what());
    }
    // Stands after the try so that the rows get their defaults even when the automation read
    // failed.
    for (CloudMap &row : list.rows) setAutomationDefaults(row);
    co_return list;
}

} // namespace qh
