#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The sheet of one avatar an avatar search found: its portrait, name, match and description,
// "Start Chat" into a direct chat with it, and its profile from the portrait.
class TurnAvatarSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the turn's avatar cards")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool hasScore READ hasScore CONSTANT)
    Q_PROPERTY(QString scoreText READ scoreText CONSTANT)
    Q_PROPERTY(QString scoreColor READ scoreColor CONSTANT)
public:
    static constexpr const char *ChatRoute = "/chat";
    static constexpr const char *ProfileRoute = "/profile";

    // avatar: the card's map ("id", "name", "imageUrl", "description", "userId", "score").
    explicit TurnAvatarSheet(QVariantMap avatar, QObject *parent = nullptr);

    QString name() const;
    QString imageUrl() const;
    QString description() const;
    bool hasScore() const { return _avatar.contains(QStringLiteral("score")); }
    // "82% in sync"
    QString scoreText() const;
    // Empty for the theme's accent.
    QString scoreColor() const;
    // The profile opens only when both the owner and the avatar are known.
    bool canOpenProfile() const;

    // What the direct chat is opened with.
    static QVariantMap startChatArguments(const QVariantMap &avatar);

    // Opens the sheet over the current page; returns at once.
    static void open(const QVariantMap &avatar);

    // Each closes the sheet first.
    Q_INVOKABLE void startChat();
    Q_INVOKABLE void openProfile();
    Q_INVOKABLE void close();

private:
    QString text(const char *key) const { return _avatar.value(QString::fromLatin1(key)).toString(); }
    QVariantMap _avatar;
};

} // namespace qh
