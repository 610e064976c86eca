/*
 * Shows one found avatar in a bottom sheet and leads from it to a chat or a profile. open() starts
 * a coroutine that creates the sheet object, waits until the view is closed and then schedules the
 * object's deletion. The actions close the sheet through the navigator first and push the next
 * route afterwards.
 */
#include "features/agent_chat/turn/sheets/turn_avatar_sheet.h"

#include <QPointer>
#include <QUrl>
#include "features/agent_chat/thread/turn_box_model.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

const QUrl kAvatarSheet(QStringLiteral("qrc:/Quarnhold/features/agent_chat/turn/sheets/TurnAvatarSheetView.qml"));

// The map is taken by value so that it lives in the coroutine's frame, as open() returns without
// waiting. The sheet object has no parent, so this coroutine is what deletes it; the QPointer
// covers the case that it is already gone.
QCoro::Task<> avatarSheetShow(QVariantMap avatar) {
    QPointer sheet(new TurnAvatarSheet(std::move(avatar)));
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("heightFactor"), 0.9);
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.data())}};
    const QVariant closed = co_await platform::Navigator::instance().showBottomSheet(kAvatarSheet, properties, options);
    Q_UNUSED(closed);
    // The view lets go of the sheet within this turn of the event loop.
    if (sheet) sheet->deleteLater();
}

void avatarSheetPush(const QString &route, const QVariantMap &arguments) {
    platform::fireAndForget(platform::Navigator::instance().push(route, arguments), QStringLiteral("[SearchAgent] avatar"));
}

} // namespace

TurnAvatarSheet::TurnAvatarSheet(QVariantMap avatar, QObject *parent) : QObject(parent), _avatar(std::move(avatar)) {}

QString TurnAvatarSheet::name() const { return text("name"); }
QString TurnAvatarSheet::imageUrl() const { return text("imageUrl"); }
QString TurnAvatarSheet::description() const { return text("description"); }

// An avatar without a score gives an empty text, while a score that cannot be converted to a
// number reads as 0.
QString TurnAvatarSheet::scoreText() const {
    return hasScore() ? QString::number(_avatar.value(QStringLiteral("score")).toLongLong()) + QStringLiteral("% in sync") : QString();
}

QString TurnAvatarSheet::scoreColor() const {
    return hasScore() ? TurnBoxModel::matchScoreColor(int(_avatar.value(QStringLiteral("score")).toLongLong())) : QString();
}

bool TurnAvatarSheet::canOpenProfile() const { return !text("userId").isEmpty() && !text("id").isEmpty(); }

// Copies just the fields the chat is given, so the score stays behind. A missing key becomes an
// empty string.
QVariantMap TurnAvatarSheet::startChatArguments(const QVariantMap &avatar) {
    auto value = [&avatar](const char *key) { return avatar.value(QString::fromLatin1(key)).toString(); };
    const QVariantMap card{{QStringLiteral("id"), value("id")},
                           {QStringLiteral("name"), value("name")},
                           {QStringLiteral("imageUrl"), value("imageUrl")},
                           {QStringLiteral("description"), value("description")},
                           {QStringLiteral("userId"), value("userId")}};
    return {{QStringLiteral("avatar"), card}, {QStringLiteral("startWithAvatar"), true}, {QStringLiteral("isAvatarMode"), true}};
}

void TurnAvatarSheet::open(const QVariantMap &avatar) {
    platform::fireAndForget(avatarSheetShow(avatar), QStringLiteral("[SearchAgent] avatar sheet"));
}

void TurnAvatarSheet::startChat() {
    // Built before back(), because closing lets avatarSheetShow go on and schedule this object's
    // deletion.
    const QVariantMap arguments = startChatArguments(_avatar);
    platform::Navigator::instance().back();
    avatarSheetPush(QString::fromLatin1(ChatRoute), arguments);
}

void TurnAvatarSheet::openProfile() {
    // The sheet closes in either case; the profile is pushed only when both ids were present.
    const bool known = canOpenProfile();
    const QVariantMap arguments{{QStringLiteral("userId"), text("userId")},
                                {QStringLiteral("avatarId"), text("id")},
                                {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::Navigator::instance().back();
    if (known) avatarSheetPush(QString::fromLatin1(ProfileRoute), arguments);
}

void TurnAvatarSheet::close() { platform::Navigator::instance().back(); }

} // namespace qh
