#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"

namespace qh {

// What tells the two story sections apart: where their cards come from and what they log.
struct StorySectionKind {
    QString keyPrefix;
    QString collection;            // the database collection the cards are read from
    QString avatarFailLine;        // each line is followed by the error (or the id)
    QString fetchFailLine;
    QString recommendFailLine;
    QString trendingFailLine;
    QString tag;
    // The recommended ids for (uid, avatar id, limit); throws when the road fails.
    std::function<QCoro::Task<QStringList>(QString, std::optional<QString>, int)> recommend;
};

// The dashboard's characters and scenes: cards painted from the last list shown for the current
// avatar, then the server's recommendations read from the database, else the newest public
// ones. An empty answer never empties a shown list; one load per state (one per avatar).
template <class Card>
class StorySectionLogic {
public:
    static constexpr int Shown = 10;

    StorySectionKind kind;
    std::function<void()> changed;  // called only while the section is shown
    QList<Card> cards;
    bool loading = true;
    bool shown = true;
    std::optional<QString> cacheKey;

    QString key();
    void seedFromCache();
    // An empty list keeps the shown cards; a non-empty one replaces them and is cached.
    void publish(QList<Card> list);

    // Seeds, then loads without waiting. Shared, so a pending load outlives its state and
    // reads `shown` to know it should drop its answer.
    static void start(std::shared_ptr<StorySectionLogic> logic);
    static QCoro::Task<> load(std::shared_ptr<StorySectionLogic> logic);
    static QCoro::Task<> loadTrending(std::shared_ptr<StorySectionLogic> logic);

private:
    void notify() {
        if (shown && changed) changed();
    }
};

// What QML sees of either story section: its state and its cards.
class StorySectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cardRows NOTIFY changed)
public:
    using QObject::QObject;
    void classBegin() override {}
    virtual bool loading() const = 0;
    virtual QVariantList cardRows() const = 0;
    // The detail drawer of that card; its start action opens the story.
    Q_INVOKABLE virtual void openCard(int index) = 0;

signals:
    void changed();
};

class CharactersSectionState : public StorySectionState {
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString KeyPrefix = QStringLiteral("dash:characters:");
    static constexpr int Shown = StorySectionLogic<CharacterCard>::Shown;

    explicit CharactersSectionState(QObject *parent = nullptr);
    ~CharactersSectionState() override { _logic->shown = false; }
    void componentComplete() override { StorySectionLogic<CharacterCard>::start(_logic); }

    bool loading() const override { return _logic->loading; }
    const QList<CharacterCard> &cards() const { return _logic->cards; }
    // {id, title, tagline, description, imageUrl, likes, interactions} per card.
    QVariantList cardRows() const override;
    QString cacheKey() { return _logic->key(); }
    void openCard(int index) override;

private:
    std::shared_ptr<StorySectionLogic<CharacterCard>> _logic;
};

class ScenariosSectionState : public StorySectionState {
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString KeyPrefix = QStringLiteral("dash:scenarios:");
    static constexpr int Shown = StorySectionLogic<ScenarioCard>::Shown;

    explicit ScenariosSectionState(QObject *parent = nullptr);
    ~ScenariosSectionState() override { _logic->shown = false; }
    void componentComplete() override { StorySectionLogic<ScenarioCard>::start(_logic); }

    bool loading() const override { return _logic->loading; }
    const QList<ScenarioCard> &cards() const { return _logic->cards; }
    // {id, title, description, summary, imageUrl, likes, interactions} per card.
    QVariantList cardRows() const override;
    QString cacheKey() { return _logic->key(); }
    void openCard(int index) override;

private:
    std::shared_ptr<StorySectionLogic<ScenarioCard>> _logic;
};

} // namespace qh
