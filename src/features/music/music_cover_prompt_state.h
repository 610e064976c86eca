#pragma once
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

namespace qh {

// "Regenerate Cover": the optional picture prompt and the reference pictures that steer the
// look, the current avatar's portrait first unless the person takes it out.
class MusicCoverPromptState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("handed to the dialog")
    Q_PROPERTY(QStringList references READ references NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(QString scopeId READ scopeId CONSTANT)
    Q_PROPERTY(QString avatarId READ avatarId CONSTANT)
public:
    // What "Generate" hands on: the prompt (none when blank), the pictures, and whether the
    // portrait goes with them (none when no portrait was offered).
    struct Answer {
        std::optional<QString> prompt;
        QStringList images;
        std::optional<bool> includeAvatar;
    };

    // scope: the upload scope, else the song's library id, else "track".
    MusicCoverPromptState(QString uploadScopeId, QString musicId, QString avatarId, QObject *parent = nullptr);

    QStringList references() const { return _references; }
    QString infoLine() const;
    QString scopeId() const { return _scopeId; }
    QString avatarId() const { return _avatarId; }

    // Reads the current avatar's portrait (when a home controller is there) and offers it.
    QCoro::Task<> seedFromCurrentAvatar();
    // Only an http(s) address is offered, at the front unless already there.
    void seedAvatarPortrait(const QString &url);
    // The strip hands back its whole new list.
    Q_INVOKABLE void setReferences(const QStringList &urls);
    Answer answer(const QString &promptText) const;
    // "Generate": the dialog closes with this map {prompt, images, includeAvatar}.
    Q_INVOKABLE QVariantMap generate(const QString &promptText) const;
    static Answer fromMap(const QVariantMap &map);

signals:
    void changed();

private:
    QString _scopeId, _avatarId;
    QStringList _references;
    QString _seededPortrait;
};

} // namespace qh
