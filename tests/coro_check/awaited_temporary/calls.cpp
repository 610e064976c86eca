// Fixture for the awaited-temporary check: each "temporary" line must be reported.
QCoro::Task<> save(DocumentReference ref, CloudMap fields, int x) {
    co_await ref.set(fields, SetOptions{true});  // temporary
    co_await QtConcurrent::run([x] { return x * 2; });  // temporary
    co_await run(std::move(fields), {});  // temporary
    co_await db().runTransaction([&](Transaction &t) -> QCoro::Task<> {  // temporary
        co_await t.get(ref);
    });
    // Named first, or no capture and no braces: none of these is reported.
    const SetOptions merge{true};
    co_await ref.set(fields, merge);
    auto attempt = [&](Transaction &t) -> QCoro::Task<> { co_await t.get(ref); };
    co_await db().runTransaction(attempt);
    co_await QtConcurrent::run([] { return 2; });
    co_await ref.set(fields, SetOptions());
    int values[2] = {1, 2};
    co_await send(values[0]);
    if (x) {
        co_await flush();
    }
}
