/*
 * Maps a tone, button kind or state and the theme to the colours, opacity and shadows of cards,
 * with no stored state.
 */
#include "features/agent_chat/turn/cards/zq_card_kit.h"

namespace qh {

QColor ZqCardKit::toneColor(const QString &tone, bool light, const QColor &accent) {
    if (tone == QLatin1String("edited")) return accent;
    if (tone == QLatin1String("done")) return QColor(0x5F, 0xD0, 0x7A);
    if (tone == QLatin1String("waiting")) return QColor(0xF4, 0xC2, 0x6B);
    if (tone == QLatin1String("error")) return QColor(0xFF, 0x8A, 0x8A);
    // Reached by "muted" and by any unknown tone. On dark, alpha 179 of 255 is about 70 % white.
    return light ? QColor(0x6B, 0x6B, 0x6B) : QColor(255, 255, 255, 179);
}

double ZqCardKit::buttonOpacity(bool busy, bool hasAction) {
    // Busy is tested first, so a busy button without an action gets 0.6, not 0.45.
    if (busy) return 0.6;
    return hasAction ? 1.0 : 0.45;
}

QColor ZqCardKit::buttonFill(const QString &kind, bool light, const QColor &accent) {
    if (kind == QLatin1String("primary")) return accent;
    if (kind == QLatin1String("quiet")) return Qt::transparent;
    // Alpha 0x0A is 10 of 255, a tint of about 4 %.
    return light ? QColor(0x0F, 0x17, 0x2A, 0x0A) : QColor(255, 255, 255, 0x0A);
}

QVariantMap ZqCardKit::buttonShadow(bool primary, bool enabled, const QColor &accent) {
    if (!primary || !enabled) return {{QStringLiteral("color"), QColor(Qt::transparent)}, {QStringLiteral("y"), 0}, {QStringLiteral("blur"), 0}};
    QColor shade = accent;
    // Replaces the alpha of a copy; the caller's accent stays as it is.
    shade.setAlphaF(0.26);
    return {{QStringLiteral("color"), shade}, {QStringLiteral("y"), 4}, {QStringLiteral("blur"), 12}};
}

QVariantMap ZqCardKit::cardShadow(bool light) {
    // The rounded alphas are 15 (from 15.3) on light and 41 (from 40.8) on dark.
    const QColor shade = light ? QColor(0x0F, 0x17, 0x2A, qRound(255 * 0.06)) : QColor(0, 0, 0, qRound(255 * 0.16));
    return {{QStringLiteral("color"), shade}, {QStringLiteral("y"), light ? 6 : 10}, {QStringLiteral("blur"), light ? 18 : 28}};
}

} // namespace qh
