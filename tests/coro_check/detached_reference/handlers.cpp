// Fixture for the detached-reference check: each "detached" line must be reported.
QCoro::Task<> save(Db &db, Entry entry) {
    int copies = 0;
    auto rewrite = [&](Transaction &t) -> QCoro::Task<> {
        co_await t.get(db.doc(entry.path));
        ++copies;
    };
    platform::fireAndForget(db.runTransaction(rewrite), u"x"_s);  // detached
    [[maybe_unused]] auto left = db.runTransaction(rewrite);  // detached
    auto kept = db.runTransaction(rewrite);
    co_await std::move(kept);
    co_await db.runTransaction(rewrite);
    co_return co_await db.runTransaction(rewrite);
}

QCoro::Task<> forward(Db &db, QString path) {
    return db.runTransaction([&](Transaction &t) -> QCoro::Task<> { co_await t.get(db.doc(path)); });  // detached
}

QCoro::Task<> fine(Db &db, QString path) {
    // By value, awaited, or not a coroutine: none of these is reported.
    platform::fireAndForget(db.runTransaction([db, path](Transaction &t) -> QCoro::Task<> { co_await t.get(db.doc(path)); }), u"x"_s);
    auto counted = [&](int n) { return n + 1; };
    platform::fireAndForget(start(counted), u"x"_s);
    auto read = [&](Transaction &t) -> QCoro::Task<> { co_await t.get(db.doc(path)); };
    co_await db.runTransaction(read);
}
