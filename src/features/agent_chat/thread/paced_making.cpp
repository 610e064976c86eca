#include "features/agent_chat/thread/paced_making.h"
#include <QQuickItem>
#include <algorithm>
#include <vector>

namespace qh {

namespace {

// The parts waiting in one window, handed out one a frame.
class PacedTurns : public QObject {
public:
    explicit PacedTurns(QQuickWindow *window) : QObject(window), _window(window) {
        // Emitted on the render thread when it has one: the turn itself is the GUI thread's.
        connect(window, &QQuickWindow::afterSynchronizing, this, [this] {
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }
    // One a window, kept on it (the window's child, gone with it).
    static PacedTurns *of(QQuickWindow *window) {
        static constexpr char kKey[] = "_qh_paced_turns";
        if (auto *turns = static_cast<PacedTurns *>(window->property(kKey).value<QObject *>())) return turns;
        auto *turns = new PacedTurns(window);
        window->setProperty(kKey, QVariant::fromValue<QObject *>(turns));
        return turns;
    }
    void add(PacedMaking *part) {
        _waiting.push_back(part);
        _window->update();
    }
    void remove(PacedMaking *part) { _waiting.erase(std::remove(_waiting.begin(), _waiting.end(), part), _waiting.end()); }

private:
    // The part made last of those in the window (else of all): where the view now is.
    void next() {
        if (_waiting.empty()) return;
        auto chosen = std::find_if(_waiting.rbegin(), _waiting.rend(), [](PacedMaking *part) { return part->shown(); });
        PacedMaking *part = chosen != _waiting.rend() ? *chosen : _waiting.back();
        remove(part);
        part->release();
        if (!_waiting.empty()) _window->update();
    }

    QQuickWindow *_window;
    std::vector<PacedMaking *> _waiting;
};

} // namespace

PacedMaking::PacedMaking(QObject *parent) : QObject(parent) {}

PacedMaking::~PacedMaking() {
    if (_queued && _window) PacedTurns::of(_window)->remove(this);
}

void PacedMaking::setWindow(QQuickWindow *window) {
    if (window == _window) return;
    if (_queued && _window) {
        PacedTurns::of(_window)->remove(this);
        _queued = false;
    }
    _window = window;
    emit windowChanged();
    if (_deferred && !_building) enqueue();
}

void PacedMaking::setWait(bool wait) {
    if (wait == _wait) return;
    _wait = wait;
    emit waitChanged();
    // Asked as the row is made; later changes leave the part as it is.
    if (_building && _wait != _deferred) {
        _deferred = _wait;
        emit deferredChanged();
    }
}

void PacedMaking::componentComplete() {
    _building = false;
    if (!_deferred) return;
    if (!_window) {
        release();
        return;
    }
    enqueue();
}

void PacedMaking::enqueue() {
    if (_queued || !_window) return;
    _queued = true;
    PacedTurns::of(_window)->add(this);
}

void PacedMaking::release() {
    _queued = false;
    if (!_deferred) return;
    _deferred = false;
    emit deferredChanged();
}

bool PacedMaking::shown() const {
    auto *row = qobject_cast<QQuickItem *>(parent());
    if (!row || !_window || !row->isVisible()) return false;
    const QRectF box = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    return box.intersects(QRectF(QPointF(0, 0), QSizeF(_window->size())));
}

} // namespace qh
