/*
 * Turns the request into the plain maps, lists and words that QML can bind to. Readers of buttons
 * and lines take one effective() snapshot and build from it, so a list cannot mix two states; the
 * body, media and details readers use the stored request, whose content does not depend on sending
 * or the clock. Button maps come from buttonMap(), and their "value" returns through pressValue(),
 * which finds the button again and starts press(). The footer and fit calls hand sizes to the
 * layout helpers and repack the result.
 */
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include "features/requests/request_card_controller.h"
#include "services/requests/request_contract.h"
#include "features/requests/request_footer_layout.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace {

QVariantMap rcvMediaMap(const ReviewMediaItem &item) {
    return {{QStringLiteral("type"), item.type},
            {QStringLiteral("url"), item.url},
            {QStringLiteral("label"), item.label},
            {QStringLiteral("poster"), item.poster}};
}

QVariantList rcvMediaList(const QList<ReviewMediaItem> &items) {
    QVariantList out;
    for (const ReviewMediaItem &item : items) out << rcvMediaMap(item);
    return out;
}

QString rcvShapeName(RequestFooterLayout::Shape shape) {
    switch (shape) {
    case RequestFooterLayout::Shape::halves: return QStringLiteral("halves");
    case RequestFooterLayout::Shape::column: return QStringLiteral("column");
    case RequestFooterLayout::Shape::wideRow: break;
    }
    return QStringLiteral("wideRow");
}

} // namespace

// Takes the caller's snapshot r rather than asking effective() again, so the buttons of a list
// agree with each other. After a press on "ok", the map whose value is "ok" is busy while
// neighbours with other ids are not.
QVariantMap RequestCardController::buttonMap(const RequestButton &b, const RequestModel &r) const {
    const bool sending = r.state == RequestState::sending;
    const bool quietLink = b.role == RequestButtonRole::quiet && b.url && !b.url->isEmpty();
    QVariantMap m;
    m.insert(QStringLiteral("value"), b.id);
    m.insert(QStringLiteral("label"), b.label);
    m.insert(QStringLiteral("role"), nameOf(b.role));
    m.insert(QStringLiteral("disabled"), b.disabled || (sending && !quietLink));
    m.insert(QStringLiteral("busy"), sending && r.sending == b.id);
    m.insert(QStringLiteral("url"), b.url.value_or(QString()));
    return m;
}

// Settled is tested before size, so a full card turns into a line once its request is settled,
// with no change to _size.
QString RequestCardController::layoutName() const {
    if (settled() || _size == RequestSize::line) return QStringLiteral("line");
    return _size == RequestSize::row ? QStringLiteral("row") : QStringLiteral("full");
}

// There is no default case, so compilers can warn when a kind is added without an icon here; an
// unlisted value gives an empty name.
QString RequestCardController::kindIcon() const {
    switch (_request.kind) {
    case RequestKind::approval: return QStringLiteral("shield_outlined");
    case RequestKind::question: return QStringLiteral("help_outline");
    case RequestKind::review: return QStringLiteral("visibility_outlined");
    case RequestKind::problem: return QStringLiteral("error_outline");
    }
    return {};
}

bool RequestCardController::isOpen() const {
    const RequestState s = effective().state;
    return s == RequestState::waiting || s == RequestState::undelivered;
}

int RequestCardController::typedMaxLength() const {
    const RequestModel r = effective();
    return r.typed && r.typed->maxLength ? *r.typed->maxLength : -1;
}

// Reads _request and not effective(), in step with bodyChanged(): ticks and sending do not alter
// the list. Each map's position must index the request's things, since wordsAt() and editWords()
// look the item up there.
QVariantList RequestCardController::bodyItems() const {
    // The difference in length is the right shift only while the left-out item is the first. With
    // 4 things and 3 in the body the shift is 1, so body[0] reports position 1.
    const QList<RequestThing> body = Requests::bodyThings(_request);
    // The body leaves out the title's item when the headline came from it.
    const int offset = int(_request.things.size() - body.size());
    QVariantList out;
    for (int i = 0; i < body.size(); ++i) {
        QVariantMap m;
        m.insert(QStringLiteral("position"), i + offset);
        // The branches have no final else: a type not listed here yields a map with only its
        // position, so a new item type needs its own branch.
        std::visit(
            [&](const auto &t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, RequestText>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("text"));
                    m.insert(QStringLiteral("text"), t.text);
                    m.insert(QStringLiteral("mono"), t.mono);
                } else if constexpr (std::is_same_v<T, RequestPlace>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("place"));
                    m.insert(QStringLiteral("text"), t.text);
                    m.insert(QStringLiteral("local"), t.local);
                } else if constexpr (std::is_same_v<T, RequestNote>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("note"));
                    m.insert(QStringLiteral("text"), t.text);
                } else if constexpr (std::is_same_v<T, RequestCost>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("cost"));
                    m.insert(QStringLiteral("text"), t.text);
                } else if constexpr (std::is_same_v<T, RequestCommand>) {
                    const CommandView view = Requests::commandView(t.command, _showAll);
                    m.insert(QStringLiteral("kind"), QStringLiteral("command"));
                    m.insert(QStringLiteral("text"), view.lines.join(QLatin1Char('\n')));
                    m.insert(QStringLiteral("clipped"), view.clipped);
                    m.insert(QStringLiteral("toggle"), view.toggle);
                    // Lines shown before the text is cut: all when opened, else 2x or 4x the limit.
                    const int limit = Requests::commandPreviewLines();
                    // With a limit of 3, a clipped command gets 6 lines while closed and 0,
                    // meaning no cut, once opened; an unclipped one gets 12.
                    m.insert(QStringLiteral("maxLines"), view.clipped ? (_showAll ? 0 : 2 * limit) : 4 * limit);
                    m.insert(QStringLiteral("scrolls"), view.clipped && _showAll);
                } else if constexpr (std::is_same_v<T, RequestMedia>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("media"));
                    m.insert(QStringLiteral("items"), rcvMediaList(t.items));
                } else if constexpr (std::is_same_v<T, RequestWords>) {
                    m.insert(QStringLiteral("kind"), QStringLiteral("words"));
                    // The maker's words, not the person's edits; those come from wordsAt() with
                    // this map's position.
                    m.insert(QStringLiteral("text"), t.words);
                    m.insert(QStringLiteral("label"), t.label);
                    m.insert(QStringLiteral("heading"), t.heading.value_or(QString()));
                    m.insert(QStringLiteral("help"), t.help.value_or(QString()));
                    m.insert(QStringLiteral("maxLength"), t.maxLength.value_or(-1));
                    m.insert(QStringLiteral("mono"), t.mono);
                    // A stored 0 or negative count still asks for one line.
                    m.insert(QStringLiteral("minLines"), std::max(1, t.minLines));
                    m.insert(QStringLiteral("readOnly"), t.readOnly);
                }
            },
            body[i]);
        out << m;
    }
    return out;
}

// Walks all things rather than the body and flattens them in order: media items with 2 and 3
// pictures give one list of 5.
QVariantList RequestCardController::mediaItems() const {
    QList<ReviewMediaItem> all;
    for (const RequestThing &thing : _request.things)
        if (const auto *media = std::get_if<RequestMedia>(&thing)) all << media->items;
    return rcvMediaList(all);
}

QString RequestCardController::rowQuote() const {
    const RequestModel r = effective();
    const QString quote = Requests::rowQuote(r);
    return quote == Requests::headline(r) ? QString() : quote;
}

QVariantList RequestCardController::rowButtonMaps() const {
    const RequestModel r = effective();
    QVariantList out;
    for (const RequestButton &b : Requests::rowButtons(r)) out << buttonMap(b, r);
    return out;
}

QString RequestCardController::lineText() const {
    const RequestModel r = effective();
    return r.settled() ? Requests::settledLine(r) : r.title;
}

// The check is kept for answered, and the remaining settled states share one icon. A request that
// is not settled shows its kind.
QString RequestCardController::lineIcon() const {
    const RequestModel r = effective();
    if (r.state == RequestState::answered) return QStringLiteral("check");
    if (r.settled()) return QStringLiteral("schedule");
    return kindIcon();
}

bool RequestCardController::hasDetails() const {
    return std::any_of(_request.things.cbegin(), _request.things.cend(),
                       [](const RequestThing &t) { return !std::holds_alternative<RequestMedia>(t); });
}

QVariantList RequestCardController::linkButtons() const {
    const RequestModel r = effective();
    QVariantList out;
    for (const RequestButton &b : r.buttons)
        if (b.url && !b.url->isEmpty()) out << buttonMap(b, r);
    return out;
}

QString RequestCardController::viewWord() const { return RequestContract::word(QStringLiteral("view")); }

// Zero, negative and NaN heights all reach fitBody() as 0. With a bodyMax of 400 the tile limit is
// 372 and the details limit 260; with a bodyMax of 100 they are 120 and 100, because the tile's 72
// is raised to its floor.
QVariantMap RequestCardController::fit(double maxHeight) const {
    const RequestFit f = Requests::fitBody(maxHeight > 0 ? maxHeight : 0);
    return {{QStringLiteral("cardMax"), f.cardMax},
            {QStringLiteral("bodyMax"), f.bodyMax},
            {QStringLiteral("tight"), f.tight},
            {QStringLiteral("mediaMax"), std::clamp(f.bodyMax - 28, 120.0, 520.0)},
            {QStringLiteral("detailsMax"), std::clamp(f.bodyMax, 72.0, 260.0)}};
}

// RequestFooterLayout::full() decides the split into main and quiet and their order; buttonMap()
// adds the live disabled and busy flags, so a result held across a changed() can be stale.
QVariantMap RequestCardController::fullFooter(double width, bool narrowWindow) const {
    const RequestModel r = effective();
    const RequestFooterLayout::Layout l = RequestFooterLayout::full(r, width, narrowWindow);
    QVariantList main, quiet;
    for (const RequestButton &b : l.main) main << buttonMap(b, r);
    for (const RequestButton &b : l.quiet) quiet << buttonMap(b, r);
    return {{QStringLiteral("shape"), rcvShapeName(l.shape)},
            {QStringLiteral("main"), main},
            {QStringLiteral("quiet"), quiet},
            {QStringLiteral("hasSend"), l.hasSend},
            {QStringLiteral("sendOutlined"), l.sendOutlined},
            {QStringLiteral("buttonHeight"), l.buttonHeight}};
}

QVariantMap RequestCardController::rowFooter(double width, bool hasFace, const QString &meta, double textScale) const {
    const RequestModel r = effective();
    const RequestFooterLayout::RowLayout l = RequestFooterLayout::rowWithMeta(r, width, hasFace, meta,
                                                                              RequestFooterLayout::urbanist(textScale));
    QVariantList buttons;
    for (const RequestButton &b : l.buttons) buttons << buttonMap(b, r);
    return {{QStringLiteral("oneLine"), l.oneLine},
            {QStringLiteral("inset"), l.inset},
            {QStringLiteral("buttons"), buttons},
            {QStringLiteral("buttonsMaxWidth"), l.buttonsMaxWidth}};
}

// Uses the same trimmed-text and sending tests as sendTyped(), which checks again at the tap
// because the state can change after the button was drawn.
bool RequestCardController::canSendTyped(const QString &text) const {
    return hasTyped() && !isSending() && !text.trimmed().isEmpty();
}

// The request's own buttons are searched first, so they win over a row button with the same id; an
// unknown value does nothing. press() receives a copy, which matters because r is gone once this
// returns while the coroutine may still be waiting.
void RequestCardController::pressValue(const QString &value) {
    const RequestModel r = effective();
    for (const RequestButton &b : r.buttons) {
        if (b.id != value) continue;
        platform::fireAndForget(press(b), QStringLiteral("[RequestCard] press"));
        return;
    }
    for (const RequestButton &b : Requests::rowButtons(r)) {
        if (b.id != value) continue;
        platform::fireAndForget(press(b), QStringLiteral("[RequestCard] press"));
        return;
    }
}

void RequestCardController::openRequest() {
    if (_onOpen) _onOpen();
}

} // namespace qh
