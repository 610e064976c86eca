#include "kit/widgets/zq_drawn_tab_order.h"

#include <algorithm>

namespace qh {

ZqDrawnTabOrder::ZqDrawnTabOrder(QObject *parent) : QObject(parent) {}

void ZqDrawnTabOrder::setView(QQuickItem *view) {
    if (_view == view) return;
    for (const QMetaObject::Connection &c : std::as_const(_watch)) disconnect(c);
    _watch.clear();
    _view = view;
    _content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    emit viewChanged();
    if (!_content) return;
    // A row made or dropped, or the rows laid out again (a footer moves down as rows grow).
    _watch << connect(_content, &QQuickItem::childrenChanged, this, &ZqDrawnTabOrder::restackLater);
    _watch << connect(_content, &QQuickItem::heightChanged, this, &ZqDrawnTabOrder::restackLater);
    restackLater();
}

void ZqDrawnTabOrder::restackLater() {
    if (_queued) return;
    _queued = true;
    // Once the list has placed what it just made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _queued = false;
            if (_content) restack(_content);
        },
        Qt::QueuedConnection);
}

bool ZqDrawnTabOrder::restack(QQuickItem *content) {
    const QList<QQuickItem *> children = content->childItems();
    QList<QQuickItem *> drawn = children;
    std::stable_sort(drawn.begin(), drawn.end(), [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    });
    if (drawn == children) return false;
    for (qsizetype i = 1; i < drawn.size(); ++i) drawn[i]->stackAfter(drawn[i - 1]);
    return true;
}

} // namespace qh
