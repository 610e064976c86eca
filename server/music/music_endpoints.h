#pragma once
#include <QStringList>
#include <chrono>

namespace qh::server {

class RouteTable;
struct ServerContext;

// The music routes: the song maker (SongMaker), the words index of published songs and the
// recommendations ranked from it, views of published songs, and the music video request,
// which needs a video model this computer does not have (501).
class MusicEndpoints {
public:
    MusicEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The distinct words of a text that say something about a song (lower case, no filler).
    static QStringList wordsOf(const QString &text);
    // Plays and likes count on a log scale; shared words by their share of the song's words.
    static double score(qint64 plays, qint64 likes, int sharedWords, int songWords);

    static constexpr int IndexWordLimit = 200;
    static constexpr int RecommendationLimit = 100;
    static constexpr std::chrono::seconds ViewRepeatAfter{30 * 60};
};

} // namespace qh::server
