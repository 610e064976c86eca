#pragma once

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>

namespace qh::platform::prefs {

// The process-wide store of one kind: opened on first use, or ahead on a worker thread so that
// making a new file (which waits for the disk) overlaps the caller's own work.
template <typename Store>
class StoreSlot {
public:
    explicit StoreSlot(std::function<QString()> path) : _path(std::move(path)) {}

    Store &instance() {
        adoptOpening();
        if (!_store) _store = std::make_unique<Store>(_path());
        return *_store;
    }
    void openInBackground() {
        if (_store || _opening.isValid()) return;
        _opening = QtConcurrent::run([path = _path()] { return new Store(path); });
    }
    void reset() {
        adoptOpening();
        _store.reset();
    }

private:
    // The store being opened in the background, if any, becomes the process-wide one.
    void adoptOpening() {
        if (!_opening.isValid()) return;
        std::unique_ptr<Store> opened(_opening.result());
        _opening = {};
        if (!_store) _store = std::move(opened);
    }

    std::function<QString()> _path;
    std::unique_ptr<Store> _store;
    QFuture<Store *> _opening;
};

} // namespace qh::platform::prefs
