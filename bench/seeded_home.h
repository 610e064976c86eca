#pragma once
// A home after years of use, written into the embedded store through its own write path
// (batches of 400, as the app's writers commit), the same for the same seed. Each kind of
// record has the fields the app's readers look at, so the app's own page code runs on it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <random>
#include <QDateTime>
#include <QHash>
#include "platform/json.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/write_batch.h"
#include "server_bench.h"

namespace qh::bench {

// The "five years of a heavy user" counts; a scale of 1/100 or 1/10 gives the smaller homes
// that the growth factors are measured against.
struct HomeSizes {
    int threads = 20'000;
    int longThreadMessages = 5'000;
    int feedPosts = 20'000;
    int storeItems = 50'000;

    HomeSizes scaled(int numerator, int denominator) const {
        auto s = [&](int n) { return std::max(1, int(std::int64_t(n) * numerator / denominator)); };
        return {s(threads), s(longThreadMessages), s(feedPosts), s(storeItems)};
    }
};

class SeededHome {
public:
    using CloudDb = platform::cloud::CloudDb;
    using CloudMap = platform::cloud::CloudMap;
    using CloudArray = platform::cloud::CloudArray;
    using Timestamp = platform::Timestamp;

    // Each kind of record draws from its own stream, so topping a collection up from 200 to
    // 2,000 writes what one write of 2,000 would.
    SeededHome(CloudDb &db, std::uint64_t seed) : _db(db), _seed(seed) {}

    // Five years back from a fixed moment, so two runs write the same times.
    static constexpr std::int64_t kNowUs = 1'780'000'000'000'000;
    static constexpr std::int64_t kFiveYearsUs = std::int64_t(5) * 365 * 24 * 3600 * 1'000'000;

    // The side list's threads under users/<uid>/conversations, touched at random times.
    void threads(const QString &uid, int n) {
        const QString path = QStringLiteral("users/%1/conversations").arg(uid);
        write(path, n, [&](int i) {
            const std::int64_t updated = kNowUs - pick(kFiveYearsUs);
            const int count = 2 + int(pick(40));
            return std::pair{QStringLiteral("t%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"title", QStringLiteral("Thread about %1 and %2").arg(word(), word())},
                                      {"createdAt", Timestamp::fromMicros(updated - pick(30LL * 24 * 3600 * 1'000'000))},
                                      {"updatedAt", Timestamp::fromMicros(updated)},
                                      {"messageCount", count},
                                      {"lastMessagePreview", sentence(8)},
                                      {"lastMessageRole", "assistant"},
                                      {"visible", true}}};
        });
    }

    // One thread of n messages, every third reply holding tool cards, one a minute.
    void longThread(const QString &uid, const QString &threadId, int n) {
        const QString thread = QStringLiteral("users/%1/conversations/%2").arg(uid, threadId);
        const std::int64_t start = kNowUs - kFiveYearsUs;
        wait(set(_db.doc(thread), CloudMap{{"title", "The long one"},
                                           {"createdAt", Timestamp::fromMicros(start)},
                                           {"updatedAt", Timestamp::fromMicros(kNowUs)},
                                           {"messageCount", n},
                                           {"lastMessagePreview", "the last word"},
                                           {"visible", true}}));
        write(thread + QStringLiteral("/messages"), n, [&](int i) {
            const bool user = i % 2 == 0;
            CloudArray blocks{CloudMap{{"type", "text"}, {"text", sentence(12 + int(pick(30)))}}};
            if (!user && i % 3 == 1)
                for (int k = 0; k < 2; ++k)
                    blocks.push_back(CloudMap{{"type", "tool"},
                                              {"tool", CloudMap{{"id", QStringLiteral("x%1_%2").arg(i).arg(k)},
                                                                {"name", k == 0 ? "web_search" : "read_file"},
                                                                {"status", "done"},
                                                                {"input", CloudMap{{"query", sentence(4)}}},
                                                                {"output", sentence(40)}}}});
            const QString id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
            return std::pair{id, CloudMap{{"id", id},
                                          {"role", user ? "user" : "assistant"},
                                          {"text", sentence(10 + int(pick(20)))},
                                          {"createdAt", Timestamp::fromMicros(start + std::int64_t(i) * 60'000'000)},
                                          {"blocks", blocks}}};
        });
    }

    // The feed's posts by 50 authors, times as the feed writes them (ISO text).
    void feedPosts(int n) {
        write(QStringLiteral("quarn_feed_posts"), n, [&](int i) {
            const std::int64_t at = kNowUs - pick(kFiveYearsUs);
            return std::pair{QStringLiteral("p%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"userId", QStringLiteral("author%1").arg(pick(50))},
                                      {"avatarId", QStringLiteral("av%1").arg(pick(50))},
                                      {"content", sentence(20)},
                                      {"createdAt", QDateTime::fromMSecsSinceEpoch(at / 1000, Qt::UTC).toString(Qt::ISODateWithMs)},
                                      {"likes", int(pick(40))}}};
        });
    }

    // Plain records for the store's own paged queries: a group, a rank and a time.
    void storeItems(const QString &collection, int n) {
        write(collection, n, [&](int i) {
            return std::pair{QStringLiteral("i%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"group", int(pick(10))},
                                      {"rank", std::int64_t(pick(1'000'000'000))},
                                      {"at", Timestamp::fromMicros(kNowUs - pick(kFiveYearsUs))},
                                      {"title", sentence(6)}}};
        });
    }

    // Published posts of 50 avatars in the feed's collection, dated as the app writes them
    // (database timestamps), for the profile's posts tab.
    void profilePosts(int n) {
        write(QStringLiteral("quarn_feed_posts"), n, [&](int i) {
            return std::pair{QStringLiteral("q%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"userId", QStringLiteral("author%1").arg(pick(50))},
                                      {"avatarId", QStringLiteral("pav%1").arg(pick(50))},
                                      {"content", sentence(20)},
                                      {"isPublished", true},
                                      {"createdAt", Timestamp::fromMicros(kNowUs - pick(kFiveYearsUs))},
                                      {"likes", int(pick(40))}}};
        }, QStringLiteral("profile_posts"));
    }

    // Loops of 50 avatars in "videos", each with a playable link, for the profile's loops tab.
    void profileLoops(int n) {
        write(QStringLiteral("videos"), n, [&](int i) {
            const QString id = QStringLiteral("v%1").arg(i, 6, 10, QLatin1Char('0'));
            return std::pair{id, CloudMap{{"avatarId", QStringLiteral("pav%1").arg(pick(50))},
                                          {"title", sentence(4)},
                                          {"videoUrl", QStringLiteral("https://media.example/%1.mp4").arg(id)},
                                          {"createdAt", Timestamp::fromMicros(kNowUs - pick(kFiveYearsUs))}}};
        });
    }

    // The avatars of those loops under "avatars": one in ten private to another person, one
    // private and the reader's own, the rest public. The reels' recommendations leave out the
    // loops of the first kind only.
    void loopAvatars(const QString &reader) {
        write(QStringLiteral("avatars"), 50, [&](int i) {
            const bool others = i % 10 == 3, own = i == 5;
            return std::pair{QStringLiteral("pav%1").arg(i),
                             CloudMap{{"userId", own ? reader : QStringLiteral("author%1").arg(i)},
                                      {"name", QStringLiteral("Avatar %1").arg(word())},
                                      {"profileSettings", CloudMap{{"privateProfile", others || own}}}}};
        });
    }

    // The notifications sent to a person, one every few hours, as the server keeps them.
    void notifications(const QString &uid, int n) {
        write(QStringLiteral("users/%1/notification_history").arg(uid), n, [&](int i) {
            const std::int64_t sent = kNowUs - pick(kFiveYearsUs);
            return std::pair{QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"title", QStringLiteral("About %1").arg(word())},
                                      {"body", sentence(12)},
                                      {"type", "check_in"},
                                      {"sent_us", sent},
                                      {"sentAt", Timestamp::fromMicros(sent)}}};
        });
    }

    // The planner's month: the first 40 scheduled posts and 10 content plans fall in the month
    // after kNowUs ("2026-06"), the rest over the five years before it, so a bigger history
    // leaves that month's own records as they were.
    static constexpr const char *kPlannerMonth = "2026-06";
    void scheduledPosts(const QString &uid, int n) {
        write(QStringLiteral("users/%1/social_post_drafts").arg(uid), n, [&](int i) {
            const QDateTime at = i < 40 ? QDateTime(QDate(2026, 6, 1 + i % 30), QTime(8 + i % 12, 0), Qt::UTC)
                                        : QDateTime::fromMSecsSinceEpoch((kNowUs - pick(kFiveYearsUs)) / 1000, Qt::UTC);
            return std::pair{QStringLiteral("d%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"status", i % 3 ? "posted" : "scheduled"},
                                      {"caption", sentence(10)},
                                      {"platforms", CloudArray{QStringLiteral("feed")}},
                                      {"publish_at_utc", at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))}}};
        });
    }
    void contentPlans(const QString &uid, int n) {
        write(QStringLiteral("users/%1/content_plans").arg(uid), n, [&](int i) {
            const QDate day = i < 10 ? QDate(2026, 6, 1 + 3 * i)
                                     : QDateTime::fromMSecsSinceEpoch((kNowUs - pick(kFiveYearsUs)) / 1000, Qt::UTC).date();
            return std::pair{QStringLiteral("p%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"scheduled_date", day.toString(QStringLiteral("yyyy-MM-dd"))},
                                      {"brief", QStringLiteral("About %1").arg(word())},
                                      {"status", "planned"}}};
        });
    }

    // Journal entries with their analyses, one a day, kept as the app keeps them: one
    // document a day under users/<uid>/journal_entries holding that day's entries.
    void journalEntries(const QString &uid, const QString &avatarId, int n) {
        write(QStringLiteral("users/%1/journal_entries").arg(uid), n, [&](int i) {
            const std::int64_t at = kNowUs - std::int64_t(n - 1 - i) * 24 * 3600 * 1'000'000;
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(at / 1000, Qt::UTC);
            const QString id = QStringLiteral("e%1").arg(i, 6, 10, QLatin1Char('0'));
            CloudMap entry{{"id", id},
                           {"avatar_id", avatarId},
                           {"date", when.toString(Qt::ISODateWithMs)},
                           {"title", QStringLiteral("A day of %1").arg(word())},
                           {"entry", sentence(40 + int(pick(80)))},
                           {"analysis", sentence(60)},
                           {"chakras", CloudArray{CloudMap{{"name", "Heart Chakra"}, {"score", 0.4}},
                                                  CloudMap{{"name", "Root Chakra"}, {"score", -0.2}}}},
                           {"emotions", CloudArray{QStringLiteral("calm")}},
                           {"keywords", CloudArray{word(), word()}}};
            return std::pair{when.toString(QStringLiteral("yyyy-MM-dd")),
                             CloudMap{{"entries", CloudArray{std::move(entry)}},
                                      {"entries_count", 1},
                                      {"last_updated", Timestamp::fromMicros(at)}}};
        });
    }

    // Ten messages in each of the side list's first n threads (200,000 at the full home),
    // written after threads() made the threads.
    void threadMessages(const QString &uid, int threads, int perThread) {
        writePaths(QStringLiteral("thread_messages"), threads * perThread, [&](int k) {
            const int t = k / perThread, i = k % perThread;
            const QString id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
            const QString path = QStringLiteral("users/%1/conversations/t%2/messages/%3")
                                     .arg(uid).arg(t, 6, 10, QLatin1Char('0')).arg(id);
            const bool user = i % 2 == 0;
            return std::pair{path, CloudMap{{"id", id},
                                            {"role", user ? "user" : "assistant"},
                                            {"text", sentence(10 + int(pick(30)))},
                                            {"createdAt", Timestamp::fromMicros(kNowUs - pick(kFiveYearsUs))},
                                            {"blocks", CloudArray{CloudMap{{"type", "text"}, {"text", sentence(12)}}}}}};
        });
    }

    // Activity cards under users/<uid>/loops, times as ISO text as the board writes them.
    void activityCards(const QString &uid, int n) {
        write(QStringLiteral("users/%1/loops").arg(uid), n, [&](int i) {
            const std::int64_t changed = kNowUs - pick(kFiveYearsUs);
            auto iso = [](std::int64_t us) { return QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC).toString(Qt::ISODateWithMs); };
            return std::pair{QStringLiteral("lp_%1").arg(i, 6, 10, QLatin1Char('0')),
                             CloudMap{{"text", QStringLiteral("Card about %1: %2").arg(word(), sentence(6))},
                                      {"created_at", iso(changed - pick(30LL * 24 * 3600 * 1'000'000))},
                                      {"updated_at", iso(changed)}}};
        });
    }

    // The person's music library as the song maker keeps it: a bucket a day under
    // users/<uid>/music ("yyyy-MM-dd", newest kNowUs's day), ten finished songs in each.
    void songs(const QString &uid, const QString &avatarId, int n) {
        static const char *moods[] = {"calm", "bright", "sad", "hopeful", "wild"};
        write(QStringLiteral("users/%1/music").arg(uid), (n + 9) / 10, [&](int day) {
            const std::int64_t at = kNowUs - std::int64_t(day) * 24 * 3600 * 1'000'000;
            CloudArray songs;
            for (int i = 0; i < 10 && day * 10 + i < n; ++i) {
                const QString id = QStringLiteral("song%1").arg(day * 10 + i, 5, 10, QLatin1Char('0'));
                songs.push_back(CloudMap{{"music_id", id},
                                         {"music_url", QStringLiteral("https://media.example/%1.mp3").arg(id)},
                                         {"status", "completed"},
                                         {"title", QStringLiteral("%1 %2").arg(word(), word())},
                                         {"avatar_id", avatarId},
                                         {"execution_id", QStringLiteral("agent_music_%1").arg(day)},
                                         {"track_index", i % 2},
                                         {"mood", moods[pick(5)]},
                                         {"duration", 120 + int(pick(180))},
                                         {"play_count", int(pick(30))},
                                         {"lyrics_plain", sentence(12)},
                                         {"has_lyrics", true},
                                         {"created_at", Timestamp::fromMicros(at - pick(3600LL * 1'000'000))}});
            }
            return std::pair{QDateTime::fromMSecsSinceEpoch(at / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd")),
                             CloudMap{{"songs", songs}}};
        });
    }

    // The inbox's cached conversations as the chat store keeps them on this computer, four
    // messages each (12,500 conversations: 50,000 messages), a third with another person's
    // avatar and the rest with characters; for AvatarChatStore::saveAllConversationsLocal.
    static Json inboxConversations(const QString &uid, int count) {
        Json records = Json::object();
        for (int i = 0; i < count; ++i) {
            const std::string at = QDateTime::fromMSecsSinceEpoch((kNowUs - std::int64_t(i) * 3'600'000'000) / 1000, Qt::UTC)
                                       .toString(Qt::ISODateWithMs).toStdString();
            Json messages = Json::array();
            for (int m = 0; m < 4; ++m)
                messages.push_back(Json{{"content", "Line " + std::to_string(m) + " of the conversation, long enough to be a sentence."},
                                        {"role", m % 2 ? "assistant" : "user"},
                                        {"time", at}});
            Json r = i % 3 == 0 ? Json{{"type", "avatar"},
                                       {"participants", Json::array({Json{{"userId", uid.toStdString()}, {"avatarName", "Me"}},
                                                                     Json{{"userId", "u" + std::to_string(i)}, {"avatarName", "Other"}}})}}
                                : Json{{"type", "character"}, {"characterId", "c" + std::to_string(i % 400)}, {"characterName", "Character"}};
            r["lastUpdated"] = at;
            r["messages"] = std::move(messages);
            records["conv" + std::to_string(i)] = std::move(r);
        }
        return records;
    }

private:
    std::int64_t pick(std::int64_t below) { return std::int64_t((*_rng)() % std::uint64_t(below)); }
    QString word() {
        static const char *words[] = {"tea",   "walk",  "rain", "work",  "Sam",  "garden", "sleep", "music",
                                      "river", "train", "code", "bread", "Mira", "letter", "hill",  "light"};
        return QString::fromLatin1(words[pick(16)]);
    }
    QString sentence(int words) {
        QStringList out;
        for (int i = 0; i < words; ++i) out << word();
        return out.join(QLatin1Char(' '));
    }

    static QCoro::Task<bool> set(platform::cloud::DocumentReference ref, CloudMap data) {
        co_await ref.set(std::move(data));
        co_return true;
    }
    static QCoro::Task<bool> commit(platform::cloud::WriteBatch batch) {
        co_await batch.commit();
        co_return true;
    }

    // Writes documents [written so far, n) of the collection; a kind sharing a collection with
    // another names a stream of its own.
    template <typename Make> void write(const QString &collection, int n, Make make, const QString &kind = {}) {
        const QString key = kind.isEmpty() ? collection : kind;
        auto &stream = _streams.try_emplace(key, std::mt19937_64(_seed ^ qHash(key))).first->second;
        _rng = &stream.rng;
        for (int from = stream.written; from < n; from += 400) {
            auto batch = _db.batch();
            for (int i = from; i < std::min(n, from + 400); ++i) {
                auto [id, data] = make(i);
                batch.set(_db.collection(collection).doc(id), std::move(data));
            }
            wait(commit(std::move(batch)));
        }
        stream.written = std::max(stream.written, n);
    }

    // As write(), for a kind spread over many collections: make gives each document's path.
    template <typename Make> void writePaths(const QString &kind, int n, Make make) {
        auto &stream = _streams.try_emplace(kind, std::mt19937_64(_seed ^ qHash(kind))).first->second;
        _rng = &stream.rng;
        for (int from = stream.written; from < n; from += 400) {
            auto batch = _db.batch();
            for (int i = from; i < std::min(n, from + 400); ++i) {
                auto [path, data] = make(i);
                batch.set(_db.doc(path), std::move(data));
            }
            wait(commit(std::move(batch)));
        }
        stream.written = std::max(stream.written, n);
    }

    struct Stream {
        Stream(std::mt19937_64 r) : rng(r) {}
        std::mt19937_64 rng;
        int written = 0;
    };
    CloudDb &_db;
    std::uint64_t _seed;
    std::map<QString, Stream> _streams;
    std::mt19937_64 *_rng = nullptr;
};

} // namespace qh::bench
