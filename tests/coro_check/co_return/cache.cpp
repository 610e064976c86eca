// Fixture for the co-return check: each "moves" line must be reported, nothing else.
static std::optional<QString> cachedName;
static const QString fixedName = "fixed";

QCoro::Task<QString> Cache::token() {
    if (!_token.isEmpty()) co_return _token;  // moves
    co_return mint();
}

QCoro::Task<std::optional<Json>> Cache::info() {
    co_return this->_info;  // moves
}

QCoro::Task<QString> Cache::viaPointer(std::shared_ptr<State> state) {
    co_return state->text;  // moves
}

QCoro::Task<QString> Cache::deref() {
    co_return *cachedName;  // moves
}

QCoro::Task<QList<int>> Cache::element() {
    co_return _lists[2];  // moves
}

QCoro::Task<QString> Cache::accessor() {
    co_return _maybe.value();  // moves
}

QCoro::Task<QString> Cache::bothBranches(bool first) {
    co_return first ? _a : _b;  // moves
}

QCoro::Task<std::optional<QString>> Cache::aStatic() {
    co_return cachedName;  // moves
}

// Copies, new values and locals: none of these is reported.
QCoro::Task<QString> Cache::safe(bool flag, QString param) {
    const std::optional<QString> local = lookup();
    if (local) co_return *local;
    const auto hit = _map.constFind(param);
    if (hit != _map.constEnd()) co_return hit->text;
    const Json *member = json::member(_doc, "x");
    if (member) co_return *member;
    QString copy = _token;
    if (flag) co_return copy;
    if (param.isEmpty()) co_return _token.trimmed();
    if (_a.isEmpty()) co_return _a + _b;
    if (_b.isEmpty()) co_return QString(_b);
    if (_c) co_return _c ? _a : QString();
    if (!_d) co_return fixedName;
    co_return std::move(param);
}

QCoro::Task<QObject *> Cache::self() { co_return this; }
QCoro::Task<bool> Cache::state() { co_return _state(player, true); }
QCoro::Task<int> Cache::kept() {
    // coro-safe(co-return): an int; moving copies it
    co_return _count;
}
