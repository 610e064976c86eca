#pragma once
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace qh {

// What one coding job may spend through the model bridge. Owned by its job: the job reads it
// and closes it, and no other job's end can touch it.
class CodexBudget {
public:
    static constexpr double kCeiling = 400;

    double spent() const { return _spent.load(); }
    void charge(double credits) { _spent.store(_spent.load() + credits); }
    // Refuses every further call while open, spent or not (a job past its time limit).
    void refuseFurther() { _refusing.store(true); }
    bool refuses() const { return _refusing.load() || _spent.load() >= kCeiling; }
    bool isClosed() const { return _closed.load(); }

private:
    friend class CodexShim;
    std::atomic<double> _spent{0};
    std::atomic<bool> _refusing{false};
    std::atomic<bool> _closed{false};
};

// The loopback HTTP server the coding agent calls its model through, with the bearer token it
// must send and the open job's credit budget: while a budget is open, calls are refused with
// 402 once it refuses. Still to come: forwarding a call to the product's model (the converter
// of the agent's request and reply forms); until then an admitted call is answered 501.
class CodexShim {
public:
    CodexShim();
    ~CodexShim();
    CodexShim(const CodexShim &) = delete;
    CodexShim &operator=(const CodexShim &) = delete;

    // Binds on the first call; later calls answer the same port. 0 when binding failed.
    int start();
    // The bearer token, none until started and after stop.
    std::optional<QString> token() const;
    // Replaces the open budget with a fresh one and gives it to its job.
    std::shared_ptr<CodexBudget> openBudget();
    // Credits spent on the open budget; 0 when none is open.
    double spent() const;
    // Closes the given budget; it stops being the open one only if it still is.
    void closeBudget(const std::shared_ptr<CodexBudget> &budget);
    std::shared_ptr<CodexBudget> openedBudget() const;
    // Closes the server (open connections too) and clears token and budget.
    void stop();

    // The status an incoming model call gets before it is forwarded (0 when admitted).
    int _admission(const QString &authorization) const;

private:
    struct Server;
    std::unique_ptr<Server> _server;
    mutable std::mutex _mutex;
    std::optional<QString> _token;
    std::shared_ptr<CodexBudget> _open;
};

} // namespace qh
