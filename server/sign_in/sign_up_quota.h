#pragma once
#include <QHash>
#include <QHostAddress>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "platform/time/timestamp.h"

namespace qh::server {

// How many new accounts one address may make: at most its number (below) in any Window, counted in
// memory (each process of a shared store counts its own). Sign-up is open to anyone who
// reaches the server, so without it one address could make accounts without end, and with
// each account a fresh share of everything counted per person.
class SignUpQuota {
public:
    static constexpr int DefaultPerAddress = 20;
    static constexpr std::chrono::hours Window{1};
    static constexpr int MaxAddresses = 5000;
    // The /64s of one /48 (a site's block, which one holder can spread across) together make at
    // most this many times an address's accounts: else each fresh /64 would bring its own.
    static constexpr int PerSiteFactor = 4;

    // QUARNHOLD_SIGN_UPS_PER_HOUR when it is a positive number (a server many people reach
    // from one address, an office behind one router), else DefaultPerAddress.
    SignUpQuota();

    // Takes one account's place for the address; false (nothing taken) when its quota is used.
    bool take(const QHostAddress &address);
    // Gives the place back: the sign-up failed (a taken e-mail, a weak password).
    void giveBack(const QHostAddress &address);

private:
    // A v6 address counts by its /64, the block one machine is usually given, and by its /48;
    // each key with its limit.
    std::vector<std::pair<QString, int>> keysOf(const QHostAddress &address) const;
    void prune(platform::Timestamp now);
    void forgetOldest(const QStringList &except);
    int _perAddress;
    QHash<QString, std::deque<platform::Timestamp>> _made;
};

} // namespace qh::server
