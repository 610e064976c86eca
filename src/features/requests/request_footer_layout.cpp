/*
 * Turns a request into plain layout values and draws nothing. full() splits off the quiet buttons
 * and picks a shape by width, while row() and rowWithMeta() take their buttons from
 * Requests::rowButtons and reverse them, so the first lands at the right end. Text widths come in
 * through a Measure such as the one urbanist() returns, so the fit test runs with whatever
 * measuring function it is given.
 */
#include "features/requests/request_footer_layout.h"
#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include "services/requests/request_contract.h"

namespace qh {

QString RequestFooterLayout::footnote(const RequestModel &r) {
    if (r.footnote) return *r.footnote;
    const bool open = r.state == RequestState::waiting || r.state == RequestState::undelivered;
    const bool editable = std::any_of(r.things.cbegin(), r.things.cend(), [](const RequestThing &t) {
        const auto *w = std::get_if<RequestWords>(&t);
        return w && !w->readOnly;
    });
    if (r.kind == RequestKind::approval && open && r.notice.isEmpty() && !editable)
        return RequestContract::word(QStringLiteral("waitsUntilAnswered"));
    return {};
}

RequestFooterLayout::Layout RequestFooterLayout::full(const RequestModel &r, double width, bool narrowWindow) {
    Layout l;
    QList<RequestButton> main;
    for (const RequestButton &b : r.buttons) (b.role == RequestButtonRole::quiet ? l.quiet : main) << b;
    l.hasSend = r.typed.has_value();
    l.sendOutlined = std::any_of(main.cbegin(), main.cend(), [](const RequestButton &b) { return b.role == RequestButtonRole::primary; });
    if (width < NarrowBelow) {
        // Stable, so primary buttons move to the front and the rest keep their order: deny, allow
        // (primary), later becomes allow, deny, later.
        std::stable_partition(main.begin(), main.end(), [](const RequestButton &b) { return b.role == RequestButtonRole::primary; });
        l.buttonHeight = 44;
        // Halves need exactly two buttons with no quiet or send button beside them; the swap puts
        // the one sorted first on the right.
        if (main.size() == 2 && l.quiet.isEmpty() && !l.hasSend) {
            l.shape = Shape::halves;
            l.main = {main[1], main[0]};
        } else {
            l.shape = Shape::column;
            l.main = main;
        }
        return l;
    }
    l.shape = Shape::wideRow;
    l.buttonHeight = rowButtonHeight(narrowWindow);
    std::reverse(main.begin(), main.end());
    l.main = main;
    return l;
}

RequestFooterLayout::Layout RequestFooterLayout::row(const RequestModel &r) {
    Layout l;
    l.shape = Shape::wideRow;
    l.buttonHeight = 36;
    l.main = Requests::rowButtons(r);
    std::reverse(l.main.begin(), l.main.end());
    return l;
}

RequestFooterLayout::RowLayout RequestFooterLayout::rowWithMeta(const RequestModel &r, double width, bool hasFace,
                                                                const QString &meta, const Measure &measure) {
    RowLayout l;
    l.inset = hasFace ? 50 : 0;
    l.buttons = Requests::rowButtons(r);
    std::reverse(l.buttons.begin(), l.buttons.end());
    double estimate = 0;
    // Each label gets 34 extra and each gap 8. Labels of 40 and 50 give 74 + 84 + 8 = 166; at
    // width 400 with a face, room is 400 - 50 - 166 - 8 = 176, so the meta text may measure up to
    // 340.
    for (const RequestButton &b : l.buttons) estimate += measure(b.label, 14, 600) + 34;
    if (l.buttons.size() > 1) estimate += 8.0 * double(l.buttons.size() - 1);
    const double room = width - l.inset - estimate - 8;
    l.oneLine = l.buttons.size() <= 1 || (room >= 64 && measure(meta, 13, 500) <= 2 * room - 12);
    l.buttonsMaxWidth = std::max(0.0, width - l.inset - 72);
    return l;
}

RequestFooterLayout::Measure RequestFooterLayout::urbanist(double textScale) {
    // Zero, negative and NaN scales all fail this test and count as 1.
    const double scale = textScale > 0 ? textScale : 1.0;
    return [scale](const QString &text, double pixelSize, int weight) {
        QFont font(QStringLiteral("Urbanist"));
        // QFont needs a pixel size above zero, so tiny scales stop at 1.
        font.setPixelSize(std::max(1, qRound(pixelSize * scale)));
        font.setWeight(QFont::Weight(weight));
        return QFontMetricsF(font).horizontalAdvance(text);
    };
}

} // namespace qh
