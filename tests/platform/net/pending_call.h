#pragma once
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/net/response.h"

namespace qh::test {

// Runs a call on its own while the test moves the clock. The outcome lives in shared state, so
// the still-running call never writes into a finished test's stack after an assertion failed.
class PendingCall {
public:
    explicit PendingCall(QCoro::Task<platform::net::Response> call) { run(std::move(call), _out); }
    bool done() const { return _out->has_value(); }
    const platform::net::Response &result() const { return **_out; }

private:
    using Slot = std::shared_ptr<std::optional<platform::net::Response>>;
    static QCoro::Task<> run(QCoro::Task<platform::net::Response> call, Slot out) { *out = co_await std::move(call); }
    Slot _out = std::make_shared<std::optional<platform::net::Response>>();
};

} // namespace qh::test
