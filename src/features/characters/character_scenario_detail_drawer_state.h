#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

struct CharacterCard;
struct ScenarioCard;

// The detail sheet of one character or scene: what it shows, its heart, sharing, the way to
// the creator's profile and the Talk / Play action. The record is shared with the opener's
// list, so a like moves the count there too.
class CharacterScenarioDetailDrawerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with its character or scene")
    Q_PROPERTY(bool isScenario READ isScenario CONSTANT)
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString provenance READ provenance NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(qint64 likes READ likes NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel CONSTANT)
    Q_PROPERTY(bool canPlay READ canPlay CONSTANT)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString about READ about CONSTANT)
    Q_PROPERTY(QString backstory READ backstory CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QStringList tags READ tags CONSTANT)
    Q_PROPERTY(QStringList goals READ goals CONSTANT)
    Q_PROPERTY(QStringList characters READ characters CONSTANT)
public:
    // What the opener does on Talk / Play (none: the button is off) and on close (none: back).
    struct Actions {
        std::function<void()> onPlay;
        std::function<void()> onClose;
    };

    // Each starts the like check and records one view; `db` is the cloud database (the
    // default one when null).
    CharacterScenarioDetailDrawerState(std::shared_ptr<CharacterCard> character, Actions actions,
                                       platform::cloud::CloudDb *db = nullptr, QObject *parent = nullptr);
    CharacterScenarioDetailDrawerState(std::shared_ptr<ScenarioCard> scenario, Actions actions,
                                       platform::cloud::CloudDb *db = nullptr, QObject *parent = nullptr);
    ~CharacterScenarioDetailDrawerState() override;

    // Shows the sheet over the current page; it is gone when the sheet closes.
    static void open(std::shared_ptr<CharacterCard> character, Actions actions);
    static void open(std::shared_ptr<ScenarioCard> scenario, Actions actions);

    bool isScenario() const { return bool(_scenario); }
    QString picture() const;
    QString displayName() const;
    QString provenance() const { return _provenance; }
    QString subtitle() const;
    bool liked() const { return _liked; }
    qint64 likes() const;
    QString playLabel() const { return isScenario() ? QStringLiteral("Play") : QStringLiteral("Talk"); }
    bool canPlay() const { return bool(_actions.onPlay); }
    // Only the creator edits: the signed-in uid itself or that uid and an avatar.
    bool canEdit() const;
    QString category() const;
    QString about() const;
    QString backstory() const;
    QString description() const;
    QStringList tags() const;
    QStringList goals() const;
    QStringList characters() const;

    // The heart: every tap sends its own toggle; the answer moves the flag and the count.
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void play();
    Q_INVOKABLE void close();
    // The edit dialog, from the whole stored document; after a save or delete the opener's
    // close action runs, when it gave one.
    Q_INVOKABLE void edit();
    // The picture: the creator's profile, when the creator id names a person and an avatar.
    Q_INVOKABLE void openCreator();
    // This computer has no share sheet: the message goes to the clipboard, with a note.
    Q_INVOKABLE void share();

    // {user id, avatar id} of a creator id split at its first underscore; none without one.
    struct CreatorIds {
        QString userId;
        QString avatarId;
        bool operator==(const CreatorIds &) const = default;
    };
    static std::optional<CreatorIds> creatorIds(const std::optional<QString> &creatorId);
    // The website's address of a character or scene (empty for an empty id).
    static QString storyLink(bool scenario, const QString &id);
    // The text shared with a link, or without one when it cannot be made (an empty id).
    QString shareMessage() const;
    QString shareWithoutLinkText() const;

signals:
    void changed();

private:
    void start();

    std::shared_ptr<CharacterCard> _character;
    std::shared_ptr<ScenarioCard> _scenario;
    Actions _actions;
    platform::cloud::CloudDb *_db;
    QString _provenance;
    bool _liked = false;
};

} // namespace qh
