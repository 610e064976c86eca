// Fixture for the conditional-await check: each "conditional" line must be reported.
QCoro::Task<QString> pick(bool known, std::optional<QString> hint) {
    const QString a = known ? *hint : (co_await read()).value_or(QString());  // conditional
    const bool b = hint
                       ? false
                       : co_await check();  // conditional
    const int c = (co_await count()) > 2 ? 1 : 0;  // conditional
    // Not inside one: the await holds the conditional, or the conditional sits elsewhere.
    const QString d = co_await read(known ? u"x"_s : u"y"_s);
    const QString e = known ? u"x"_s : u"y"_s;
    auto f = [&] { return known ? 1 : 2; };
    const QString g = co_await fetch(QStringLiteral("a ? b : c"), f());
    co_return a + d + e + g + QChar(u'?');
}
