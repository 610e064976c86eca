#pragma once
// Template instances nearly every file makes, made once in the precompiled header: clang
// (-fpch-instantiate-templates) keeps the instances the header itself needs, so a file that
// uses them finds them made rather than making them again. JSON's constructors, lookups and
// conversions (one per length of a string literal key), coroutine tasks of common results, and
// Qt's containers of strings and variants: ≈8 % of a library batch's CPU. Nothing here is
// called, so none of it is compiled into any object.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qh_pch_instances {
using J = nlohmann::ordered_json;

template <std::size_t N>
const char (&literal())[N];

template <std::size_t... N>
inline void literalKeys(J& j, std::index_sequence<N...>) {
  ((void)J(literal<N + 1>()), ...);
  ((void)j[literal<N + 1>()], ...);
  ((void)j.value(literal<N + 1>(), std::string()), ...);
  ((void)j.contains(literal<N + 1>()), ...);
  (void)J{{literal<N + 1>(), 1}...};
}

inline void json() {
  J j = J::parse(std::string());
  J k = J::parse(std::string_view());
  (void)j.dump();
  (void)j.dump(2);
  J a = J::array();
  J o = J::object();
  a.push_back(j);
  a.push_back(std::string());
  a.push_back(1);
  a.emplace_back(j);
  o.update(j);
  for (auto& [key, value] : o.items()) {
    (void)key;
    (void)value;
  }
  (void)(j == k);
  (void)(j == std::string());
  (void)(j == 1);
  (void)(j == true);
  J s(std::string{});
  J i(1);
  J l(std::int64_t{1});
  J u(std::size_t{1});
  J d(1.0);
  J b(true);
  J n(nullptr);
  J vs(std::vector<std::string>{});
  J vj(std::vector<J>{});
  (void)j.get<std::string>();
  (void)j.get<int>();
  (void)j.get<std::int64_t>();
  (void)j.get<double>();
  (void)j.get<bool>();
  (void)j.value("x", 0);
  (void)j.value("x", std::int64_t{0});
  (void)j.value("x", 0.0);
  (void)j.value("x", false);
  (void)j.value("x", std::string());
  (void)j.value("x", J());
  std::optional<J> oj;
  std::optional<QString> oq;
  std::optional<std::string> os;
  (void)j.is_string();
  (void)j.find("x");
  (void)j.at("x");
  literalKeys(j, std::make_index_sequence<40>{});
}

inline QCoro::Task<void> taskVoid() { co_return; }
inline QCoro::Task<bool> taskBool() { co_return true; }
inline QCoro::Task<QString> taskString() { co_return QString(); }
inline QCoro::Task<J> taskJson() {
  J j;
  co_return j;
}
inline QCoro::Task<std::optional<J>> taskOptionalJson() {
  J j;
  co_return j;
}
inline QCoro::Task<std::optional<QString>> taskOptionalString() { co_return std::nullopt; }
inline QCoro::Task<void> awaits() {
  co_await taskVoid();
  (void)co_await taskBool();
  (void)co_await taskString();
  (void)co_await taskJson();
  (void)co_await taskOptionalJson();
  (void)co_await taskOptionalString();
}

inline void containers() {
  QList<J> l;
  l << J();
  l.append(J());
  QStringList sl;
  sl << QString();
  sl.append(QString());
  (void)sl.join(QString());
  (void)sl.contains(QString());
  QHash<QString, QString> h;
  h.insert(QString(), QString());
  (void)h.value(QString());
  QHash<QString, QVariant> hv;
  hv.insert(QString(), QVariant());
  (void)hv.value(QString());
  QVariantMap m;
  m.insert(QString(), QVariant());
  (void)m.value(QString());
  QVariantList vl;
  vl << QVariant();
  QList<int> li;
  li << 1;
  QSet<QString> ss;
  ss.insert(QString());
  (void)ss.contains(QString());
  std::vector<J> vj;
  vj.push_back(J());
  std::vector<std::string> vs;
  vs.push_back(std::string());
  std::vector<QString> vq;
  vq.push_back(QString());
  std::function<void()> f = [] {};
  f();
  QVariant v = QVariant::fromValue(QString());
  (void)v.toString();
  (void)v.value<QVariantMap>();
}
}  // namespace qh_pch_instances
