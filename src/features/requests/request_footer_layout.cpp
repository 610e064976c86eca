#include "features/requests/request_footer_layout.h"
#include <algorithm>
#include "features/requests/request_contract.h"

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
        std::stable_partition(main.begin(), main.end(), [](const RequestButton &b) { return b.role == RequestButtonRole::primary; });
        l.buttonHeight = 44;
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

} // namespace qh
