#pragma once
#include <exception>
#include <functional>

namespace qh {

// The three handlers a stream source feeds: values, errors (the stream may go on after one)
// and the end. Any of them may be empty.
template <typename T>
struct StreamSink {
    std::function<void(const T &)> data;
    std::function<void(std::exception_ptr)> error;
    std::function<void()> done;
};

} // namespace qh
