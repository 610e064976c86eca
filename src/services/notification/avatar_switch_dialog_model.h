#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>

namespace qh::platform {
class ModalHost;
}

namespace qh {

// The avatar switch dialog of a notification's avatar conversation: what it shows and its two
// buttons. "Switch & Open" runs the switch; from its press until the dialog closes both buttons
// are off. The dialog knows its modal so that it can close itself while still on screen.
class AvatarSwitchDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notification service")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString avatarName READ avatarName CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString question READ question CONSTANT)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
public:
    struct Content {
        QString conversationId;
        QString otherName;
        QString avatarId;
        QString imageUrl;
        QString avatarName;
    };
    // Runs the switch and the opening; throws with the reason when the switch cannot be made.
    using Switch = std::function<QCoro::Task<>(QPointer<AvatarSwitchDialogModel> dialog)>;

    AvatarSwitchDialogModel(Content content, Switch onSwitch, QObject *parent = nullptr);
    ~AvatarSwitchDialogModel() override;

    static QString messageFor(const QString &otherName, const QString &avatarName);

    const Content &content() const { return _content; }
    QString title() const { return QStringLiteral("Switch Avatar"); }
    QString avatarName() const { return _content.avatarName; }
    QString imageUrl() const { return _content.imageUrl; }
    QString message() const { return messageFor(_content.otherName, _content.avatarName); }
    QString question() const { return QStringLiteral("Would you like to switch avatars?"); }
    bool switching() const { return _switching; }

    // "Cancel": closes the dialog; nothing opens.
    Q_INVOKABLE void cancel();
    // "Switch & Open".
    Q_INVOKABLE void switchAndOpen();

    // The modal it is shown in.
    void setModal(platform::ModalHost &host, int id);
    bool isOnScreen() const;
    void close();

signals:
    void switchingChanged();

private:
    QCoro::Task<> runSwitch();

    Content _content;
    Switch _onSwitch;
    QPointer<platform::ModalHost> _host;
    int _modalId = 0;
    bool _switching = false;
};

} // namespace qh
