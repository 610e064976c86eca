#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/avatar/avatar_recommendation_service.h"
#include "services/music/music_track.h"
#include "services/music/recommended_music.h"

namespace qh {

// What one load of the Explore page found; every list is present, empty when its source failed.
struct ExploreData {
    QList<RecommendedMusic> trending;
    QList<RecommendedAvatar> avatars;
    QList<CharacterCard> characters;
    QList<ScenarioCard> scenes;
};

// The desktop Explore page: the current avatar's songs and four shelves picked for it (trending
// music, avatars in sync, characters, scenes). Loads when made, again when the person switches
// avatar (the old shelves go at once) and on Refresh (the old shelves stay until the new ones
// arrive), and when the person makes or removes a character or scene of their own (kept shown
// meanwhile). Only the latest load is shown.
class DesktopExploreViewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // No result to show yet: the page shows its spinner.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {title, subtitle, imageUrl} per card.
    Q_PROPERTY(QVariantList yourMusic READ yourMusic NOTIFY yourMusicChanged)
    Q_PROPERTY(QVariantList trending READ trending NOTIFY changed)
    // {title, subtitle, imageUrl, userId, verified (bool or null)} per card.
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
    Q_PROPERTY(QVariantList characters READ characters NOTIFY changed)
    Q_PROPERTY(QVariantList scenes READ scenes NOTIFY changed)
    // A load ended with every shelf empty (the first person on this computer): the page offers
    // ways to make something instead of a blank list.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    static constexpr int Limit = 40;

    explicit DesktopExploreViewState(QObject *parent = nullptr);
    ~DesktopExploreViewState() override;

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return !_result; }
    QVariantList yourMusic() const;
    QVariantList trending() const;
    QVariantList avatars() const;
    QVariantList characters() const;
    QVariantList scenes() const;
    const std::optional<ExploreData> &result() const { return _result; }
    bool empty() const;

    // A new load, shown over the current shelves until it ends.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void playYourMusic(int index);
    Q_INVOKABLE void playTrending(int index);
    Q_INVOKABLE void openAvatar(int index);
    Q_INVOKABLE void openCharacter(int index);
    Q_INVOKABLE void openScene(int index);
    // A shelf's "More": the characters and scenes library on that tab (0 characters, 1 scenes).
    Q_INVOKABLE void openLibrary(int tab);
    // The library with its create menu already open.
    Q_INVOKABLE void createStory();
    // The empty state's way to the journal, whose entries Explore picks from.
    Q_INVOKABLE void openJournal();

    // One load for the avatar of the moment; never fails.
    static QCoro::Task<ExploreData> load();
    // The parsed documents of `ids` in the collection that exist and read, in the order of the ids.
    template <class Record>
    static QCoro::Task<QList<Record>> hydrate(QString collection, QStringList ids, std::function<Record(const Json &)> parse);

    // Card texts.
    static QString songTitle(const MusicTrack &song);
    static QString songSubtitle(const MusicTrack &song);
    static QString trendingSubtitle(const RecommendedMusic &music);
    static QString avatarSubtitle(const RecommendedAvatar &avatar);
    static QString characterSubtitle(const CharacterCard &card);
    static QString sceneTitle(const ScenarioCard &card);
    static QString sceneSubtitle(const ScenarioCard &card);
    // The current avatar's songs that can be played, in list order.
    static QList<MusicTrack> readySongs(const QList<MusicTrack> &songs);

signals:
    void changed();
    void yourMusicChanged();
    void emptyChanged();

private:
    void startLoad(bool keepShown);
    QCoro::Task<> run(std::uint64_t generation);
    void onAvatarRevision();
    // Listens to the person's own characters and scenes; a change after the first answer loads again.
    void followOwnStories();
    void onOwnStories(int which, QStringList ids);
    QList<MusicTrack> currentReadySongs() const;

    std::optional<ExploreData> _result;
    std::optional<QString> _avatarId;
    std::uint64_t _generation = 0;
    std::optional<platform::Subscription> _ownStories[2];
    std::optional<QStringList> _ownIds[2];
};

} // namespace qh
