#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

struct ScenarioCard;

// The scene card of the home hub's carousel: the texts it draws and the heart it keeps.
// The scene record is shared with the hub's list, so a like here moves the count there too.
class ScenarioCardWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with its scene by the hub")
    Q_PROPERTY(QString scenarioId READ scenarioId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString creatorLine READ creatorLine NOTIFY changed)
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    Q_PROPERTY(QVariantList details READ details CONSTANT)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(qint64 likes READ likes NOTIFY changed)
    Q_PROPERTY(qint64 interactions READ interactions CONSTANT)
public:
    // Starts the like check at once; `db` is the cloud database (the default one when null).
    explicit ScenarioCardWidgetState(std::shared_ptr<ScenarioCard> scenario, platform::cloud::CloudDb *db = nullptr,
                                     QObject *parent = nullptr);
    ~ScenarioCardWidgetState() override;

    QString scenarioId() const;
    QString title() const;
    // "by " and the avatar's name once read, or who holds it ("Yours · private"); "by Anonymous"
    // for an unknown maker; empty while the name is read.
    QString creatorLine() const { return _creatorLine; }
    QString picture() const;
    QVariantList chips() const { return chipsFor(*_scenario); }
    QVariantList details() const { return detailsFor(*_scenario); }
    bool liked() const { return _liked; }
    qint64 likes() const;
    qint64 interactions() const;
    const std::shared_ptr<ScenarioCard> &scenario() const { return _scenario; }

    // The heart: likes or unlikes the scene; a failure changes nothing and says nothing.
    Q_INVOKABLE void toggleLike();

    // {text, kind}: "SCENARIO" (scene), each tag upper-cased (tag), "N CHALLENGES" (challenges).
    static QVariantList chipsFor(const ScenarioCard &scenario);
    // {label, kind, text} for the description, goals and characters that are not empty.
    static QVariantList detailsFor(const ScenarioCard &scenario);

signals:
    void changed();

private:
    void checkLikeStatus();
    void readCreator();

    std::shared_ptr<ScenarioCard> _scenario;
    platform::cloud::CloudDb *_db;
    bool _liked = false;
    QString _creatorLine;
};

} // namespace qh
