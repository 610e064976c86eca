/*
 * Keeps one table of random words and their expiry times for the whole process: issue() adds a
 * word, take() removes it, and one mutex guards both across threads.
 */
#include "platform/net/own_requests.h"

#include <QHash>
#include <QRandomGenerator>
#include <chrono>
#include <mutex>

namespace qh::platform {

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kGoodFor = std::chrono::minutes(1);

struct Issued {
    std::mutex mutex;
    QHash<QString, Steady::time_point> words;
};

Issued &issued() {
    static Issued state;
    return state;
}

} // namespace

QString OwnRequests::issue() {
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    const QString word = QString::number(bits[0], 16) + QString::number(bits[1], 16);
    Issued &state = issued();
    std::lock_guard lock(state.mutex);
    const auto now = Steady::now();
    // Words nobody took leave here, so the table cannot grow without end.
    for (auto it = state.words.begin(); it != state.words.end();) it = it.value() < now ? state.words.erase(it) : std::next(it);
    state.words.insert(word, now + kGoodFor);
    return word;
}

bool OwnRequests::take(const QString &word) {
    if (word.isEmpty()) return false;
    Issued &state = issued();
    std::lock_guard lock(state.mutex);
    const auto it = state.words.constFind(word);
    if (it == state.words.cend()) return false;
    const bool fresh = it.value() >= Steady::now();
    // Erased whether fresh or not: a word taken after 59 s passes once, one taken after 61 s
    // fails, and both are gone.
    state.words.erase(it);
    return fresh;
}

} // namespace qh::platform
