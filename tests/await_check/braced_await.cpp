// Not compiled: the braced form the AwaitedTemporaries check must reject.
QCoro::Task<> waitForLine(std::shared_ptr<Queue> queue) {
    co_await QueueAwaiter{queue, &queue->waiter};
}
