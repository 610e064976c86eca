#pragma once
#include <functional>
#include <memory>

namespace qh {

// One live stream a caller hands to a run (text pieces, reasoning pieces, progress lines,
// delegated steps). Values reach the listener synchronously until the sink is closed.
template <typename T>
class LoopSink {
public:
    using Listener = std::function<void(const T &)>;

    explicit LoopSink(Listener listener = {}) : _listener(std::move(listener)) {}
    static std::shared_ptr<LoopSink> create(Listener listener = {}) {
        return std::make_shared<LoopSink>(std::move(listener));
    }

    void add(const T &value) {
        if (!_closed && _listener) _listener(value);
    }
    void close() { _closed = true; }
    bool isClosed() const { return _closed; }

private:
    Listener _listener;
    bool _closed = false;
};

} // namespace qh
