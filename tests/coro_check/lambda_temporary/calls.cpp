// Fixture for the lambda-temporary check: each "temporary" line must be reported.
void start(Service &service, bool &done) {
    auto task = [&]() -> QCoro::Task<> {  // temporary
        co_await service.run();
        done = true;
    }();
    platform::fireAndForget([this]() -> QCoro::Task<> { co_await flush(); }(), u"x"_s);  // temporary
    // Named first, capture-free, or not a coroutine: none of these is reported.
    auto run = [&]() -> QCoro::Task<> { co_await service.run(); };
    auto kept = run();
    auto plain = []() -> QCoro::Task<> { co_return; }();
    auto maker = [&service] {
        return [](Service &s) -> QCoro::Task<> { co_await s.run(); };
    }();
    const int n = [&] { return service.count(); }();
    auto values = items[2]();
}
