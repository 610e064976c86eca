#pragma once
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <qcorotask.h>
#include "platform/async/result_slot.h"

namespace qh::platform {

// Races two tasks of any result types; the result holds the winner's value at its index
// (0 for `a`, 1 for `b`; a void task gives std::monostate). The first task to end wins,
// whether with a value or an exception, which is then thrown. When both have already ended,
// `a` wins.
//
// The loser is not stopped (tasks cannot be): it keeps running to its end and its result or
// exception is dropped there. It must therefore not refer to anything of the caller's that may
// be gone by then — capture by value or guard with QPointer/weak_ptr.
template <typename A, typename B>
QCoro::Task<std::variant<StoredResult<A>, StoredResult<B>>> race(QCoro::Task<A> a, QCoro::Task<B> b) {
    using Result = std::variant<StoredResult<A>, StoredResult<B>>;
    auto slot = std::make_shared<ResultSlot<Result>>();
    // Both settle() coroutines free themselves when their task ends.
    async_detail::settle(slot, std::move(a), [](auto &&v) { return Result(std::in_place_index<0>, std::move(v)); });
    async_detail::settle(slot, std::move(b), [](auto &&v) { return Result(std::in_place_index<1>, std::move(v)); });
    co_return co_await slot->take();
}

// The result of whichever of two tasks ends first; see race() for the rules and for what
// happens to the loser.
template <typename T>
QCoro::Task<T> firstOf(QCoro::Task<T> a, QCoro::Task<T> b) {
    [[maybe_unused]] auto won = co_await race(std::move(a), std::move(b));
    if constexpr (!std::is_void_v<T>) {
        co_return won.index() == 0 ? std::move(std::get<0>(won)) : std::move(std::get<1>(won));
    }
}

} // namespace qh::platform
