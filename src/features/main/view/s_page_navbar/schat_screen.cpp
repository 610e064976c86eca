/*
 * Turns loosely typed route arguments into a typed screen description and back into a property
 * map, giving wrongly typed or missing entries their defaults instead of failing.
 */
#include "features/main/view/s_page_navbar/schat_screen.h"

namespace qh {

namespace {

// The stored type is checked first because toBool() converts: the number 1 or the text "true"
// would otherwise switch a mode on.
bool exactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

} // namespace

SchatScreen SchatScreen::fromArguments(const QVariant &arguments) {
    SchatScreen screen;
    if (arguments.typeId() != QMetaType::QVariantMap) return screen;
    const QVariantMap map = arguments.toMap();
    const QVariant id = map.value(QStringLiteral("conversationId"));
    if (id.typeId() == QMetaType::QString) screen.conversationId = id.toString();
    screen.isAvatarMode = exactlyTrue(map.value(QStringLiteral("isAvatarMode")));
    screen.isCharacterOrScenarioMode = exactlyTrue(map.value(QStringLiteral("isCharacterOrScenarioMode")));
    return screen;
}

QVariantMap SchatScreen::toProperties() const {
    return {{QStringLiteral("conversationId"), conversationId.value_or(QString())},
            {QStringLiteral("isAvatarMode"), isAvatarMode},
            {QStringLiteral("isCharacterOrScenarioMode"), isCharacterOrScenarioMode}};
}

} // namespace qh
