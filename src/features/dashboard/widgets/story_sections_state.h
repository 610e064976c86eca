#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/main/model/character_card.h"
#include "features/main/model/scenario_card.h"

namespace qh {

// The dashboard's characters and scenes: cards painted from the last list shown for the current
// avatar, then the server's recommendations read from the database, else the newest public
// ones. An empty answer never empties a shown list; one load per state (one per avatar).
template <class Card>
class StorySectionLogic {
public:
    QList<Card> cards;
    bool loading = true;
    bool shown = true;
    std::optional<QString> cacheKey;

    QString keyFor(const QString &prefix);
    void seedFromCache(const QString &prefix);
    // An empty list keeps the shown cards; a non-empty one replaces them and is cached.
    void publish(QList<Card> list, const QString &prefix);
};

class CharactersSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {id, title, tagline, description, imageUrl, likes, interactions} per card.
    Q_PROPERTY(QVariantList cards READ cardRows NOTIFY changed)
public:
    static inline const QString KeyPrefix = QStringLiteral("dash:characters:");
    static constexpr int Shown = 10;

    explicit CharactersSectionState(QObject *parent = nullptr);
    ~CharactersSectionState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _logic->loading; }
    const QList<CharacterCard> &cards() const { return _logic->cards; }
    QVariantList cardRows() const;
    QString cacheKey() { return _logic->keyFor(KeyPrefix); }
    // The detail drawer of that card; its "Talk" opens the story.
    Q_INVOKABLE void openCard(int index);

signals:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadTrending();
    std::shared_ptr<StorySectionLogic<CharacterCard>> _logic;
};

class ScenariosSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {id, title, description, summary, imageUrl, likes, interactions} per card.
    Q_PROPERTY(QVariantList cards READ cardRows NOTIFY changed)
public:
    static inline const QString KeyPrefix = QStringLiteral("dash:scenarios:");
    static constexpr int Shown = 10;

    explicit ScenariosSectionState(QObject *parent = nullptr);
    ~ScenariosSectionState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _logic->loading; }
    const QList<ScenarioCard> &cards() const { return _logic->cards; }
    QVariantList cardRows() const;
    QString cacheKey() { return _logic->keyFor(KeyPrefix); }
    // The detail drawer of that card; its "Play" opens the story.
    Q_INVOKABLE void openCard(int index);

signals:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadTrending();
    std::shared_ptr<StorySectionLogic<ScenarioCard>> _logic;
};

} // namespace qh
