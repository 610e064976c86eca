#pragma once
#include <memory>
#include <ostream>
#include "platform/json.h"

namespace qh {

// The transcript as one model call was given it, read-only, without copying it: a view the turn
// hands out reads the turn's own transcript until the turn next writes it, when a view still
// held (a caller that kept the request) first gets a copy of what it saw. Views made from a
// value, and views written to, hold a copy of their own.
class TranscriptView {
    struct Cell {
        const Json *live = nullptr;        // the turn's transcript, until the turn writes it
        std::shared_ptr<Json> own;         // what the view saw, once it is no longer live
    };

public:
    // Kept by whoever owns the transcript: hands out views and detaches them before each write.
    class Source {
    public:
        explicit Source(const Json *live) : _live(live) {}
        ~Source() { detach(); }
        Source(const Source &) = delete;
        Source &operator=(const Source &) = delete;

        TranscriptView view() {
            if (!_cell) _cell = std::make_shared<Cell>(Cell{_live, nullptr});
            return TranscriptView(_cell);
        }
        // Call before the transcript changes: views still held keep what they saw.
        void detach() {
            if (!_cell) return;
            if (_cell.use_count() > 1) _cell->own = std::make_shared<Json>(*_live);
            _cell->live = nullptr;
            _cell.reset();
        }

    private:
        const Json *_live;
        std::shared_ptr<Cell> _cell;
    };

    TranscriptView() : TranscriptView(Json::array()) {}
    TranscriptView(Json messages) : _cell(owning(std::move(messages))) {}
    TranscriptView &operator=(Json messages) {
        _cell = owning(std::move(messages));
        return *this;
    }

    const Json &get() const { return _cell->own ? *_cell->own : *_cell->live; }
    const Json &operator*() const { return get(); }
    const Json *operator->() const { return &get(); }
    operator const Json &() const { return get(); }

    // A writable copy, this view's alone from now on.
    Json &mutate() {
        if (_cell.use_count() != 1 || !_cell->own || _cell->own.use_count() != 1) _cell = owning(Json(get()));
        return *_cell->own;
    }

    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    bool is_array() const { return get().is_array(); }
    const Json &operator[](std::size_t i) const { return get()[i]; }
    Json &operator[](std::size_t i) { return mutate()[i]; }
    const Json &front() const { return get().front(); }
    const Json &back() const { return get().back(); }
    Json::const_iterator begin() const { return get().cbegin(); }
    Json::const_iterator end() const { return get().cend(); }

    friend bool operator==(const TranscriptView &a, const Json &b) { return a.get() == b; }
    friend bool operator==(const TranscriptView &a, const TranscriptView &b) { return a.get() == b.get(); }
    friend std::ostream &operator<<(std::ostream &out, const TranscriptView &v) { return out << v.get(); }

private:
    explicit TranscriptView(std::shared_ptr<Cell> cell) : _cell(std::move(cell)) {}
    static std::shared_ptr<Cell> owning(Json messages) {
        auto cell = std::make_shared<Cell>();
        cell->own = std::make_shared<Json>(std::move(messages));
        return cell;
    }

    std::shared_ptr<Cell> _cell;
};

} // namespace qh
