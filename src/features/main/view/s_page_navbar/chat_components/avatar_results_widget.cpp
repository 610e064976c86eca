/*
 * Turns one avatar search result from JSON into plain fields and supplies the header text, score
 * colour and text repair for showing it. read() accepts snake_case and camelCase keys, preferring
 * the first, and leaves the score empty when neither key holds a usable number.
 */
#include "features/main/view/s_page_navbar/chat_components/avatar_results_widget.h"

#include <QStringDecoder>
#include <cmath>
#include "platform/json_fields.h"

namespace qh {

namespace {

// The first key present (not null), turned into text; "" when neither is.
QString firstText(const Json &map, std::string_view a, std::string_view b) {
    const Json *v = json::member(map, a);
    if (!v || v->is_null()) v = json::member(map, b);
    return v && !v->is_null() ? json::scalarText(v) : QString();
}

} // namespace

AvatarResultsWidget::Result AvatarResultsWidget::read(const Json &result) {
    Result r;
    r.avatarId = firstText(result, "avatar_id", "id");
    const Json *name = json::member(result, "name");
    r.name = name && !name->is_null() ? json::scalarText(name) : QStringLiteral("Anonymous");
    r.imageUrl = firstText(result, "image_url", "imageUrl");
    r.description = firstText(result, "description", "description");
    r.userId = firstText(result, "user_id", "userId");
    r.matchScore = matchScoreOf(json::member(result, "match_score"));
    // Also tried when "match_score" is present but isn't a number, such as a score sent as text.
    if (!r.matchScore) r.matchScore = matchScoreOf(json::member(result, "matchScore"));
    return r;
}

QString AvatarResultsWidget::headerText(int count) {
    return QStringLiteral("Found ") + QString::number(count) + QStringLiteral(" avatar") + (count == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" in sync");
}

// Integers are taken as they are and fractions rounded, so 87.5 becomes 88. Text, null and other
// types give none.
std::optional<int> AvatarResultsWidget::matchScoreOf(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return static_cast<int>(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Rounding infinity or NaN to an integer has no defined result.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<int>(std::lround(d));
    }
    return std::nullopt;
}

QColor AvatarResultsWidget::_getMatchScoreColor(int score) {
    // Each limit belongs to the higher band: 80 takes the first colour, 79 the second and 39 the
    // last.
    QColor c(score >= 80 ? 0x4CAF50 : score >= 60 ? 0x9C27B0 : score >= 40 ? 0xE91E63 : 0x607D8B);
    c.setAlphaF(0.9f);
    return c;
}

// Repairs UTF-8 that was read as Latin-1: "Ã©" is the bytes C3 A9, which decode to "é". A
// character above 0xFF can't come from such a misreading, and without one from 0xC0 up there is no
// lead byte of a longer sequence, so both cases return the text unchanged.
QString AvatarResultsWidget::_decodeText(const QString &text) {
    if (text.isEmpty()) return text;
    bool high = false;
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) return text;
        if (c.unicode() >= 0xC0) high = true;
    }
    if (!high) return text;
    const QByteArray bytes = text.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens as the result becomes a QString, so hasError() has to be asked after
    // this line.
    const QString decoded = utf8.decode(bytes);
    // Only a real misreading is repaired: "café" stored right is no UTF-8 byte sequence.
    if (utf8.hasError()) return text;
    return decoded;
}

} // namespace qh
