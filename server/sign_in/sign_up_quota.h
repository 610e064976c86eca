#pragma once
#include <QHash>
#include <QHostAddress>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "platform/time/timestamp.h"

namespace qh::server {

// How many new accounts one address, and the whole server, may make: at most their numbers
// (below) in any Window, counted in memory (each process of a shared store counts its own).
// Sign-up is open to anyone who reaches the server, so without it one address could make
// accounts without end, and with each account a fresh share of everything counted per person;
// and one who holds many addresses (a v6 block's /48s) could still, but for the server's
// ceiling. Every count is kept for as long as its hour runs: the ceiling bounds the table too.
class SignUpQuota {
public:
    static constexpr int DefaultPerAddress = 20;
    static constexpr int DefaultPerServer = 500;
    // What the server's ceiling may be set to at most: the table holds two keys per sign-up.
    static constexpr int MostPerServer = 100000;
    static constexpr std::chrono::hours Window{1};
    // The /64s of one /48 (a site's block, which one holder can spread across) together make at
    // most this many times an address's accounts: else each fresh /64 would bring its own.
    static constexpr int PerSiteFactor = 4;

    enum class Answer { Taken, AddressFull, ServerFull };

    // QUARNHOLD_SIGN_UPS_PER_HOUR when it is a positive number (a server many people reach
    // from one address, an office behind one router), else DefaultPerAddress; and
    // QUARNHOLD_SERVER_SIGN_UPS_PER_HOUR for the whole server (at most MostPerServer), else
    // DefaultPerServer.
    SignUpQuota();
    SignUpQuota(int perAddress, int perServer);

    // Takes one account's place for the address; nothing is taken unless the answer is Taken.
    Answer take(const QHostAddress &address);
    // Gives the place back: the sign-up failed (a taken e-mail, a weak password).
    void giveBack(const QHostAddress &address);
    // What a person who may not sign up now is told.
    static QString refusal(Answer answer);

    // Sign-ups counted now, in the hour.
    int signUps() const { return int(_made.size()); }

private:
    struct Made {
        platform::Timestamp at;
        std::vector<QString> keys;
    };
    // A v6 address counts by its /64, the block one machine is usually given, and by its /48;
    // each key with its limit.
    std::vector<std::pair<QString, int>> keysOf(const QHostAddress &address) const;
    void prune(platform::Timestamp now);
    void forget(const Made &made);
    int _perAddress;
    int _perServer;
    // Every sign-up of the hour, oldest first, and how many of them each key made.
    std::deque<Made> _made;
    QHash<QString, int> _counts;
};

} // namespace qh::server
