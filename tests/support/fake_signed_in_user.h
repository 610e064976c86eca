#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include "core/signed_in_user.h"

namespace qh::test {

// Stands in for the cloud authentication as the local store sees it, for the life of the
// object: who is signed in, and whether a profile reload works (and what it brings back).
class FakeSignedInUser final : public SignedInUser::Source {
public:
    FakeSignedInUser() { SignedInUser::setSource(this); }
    ~FakeSignedInUser() override { SignedInUser::setSource(nullptr); }

    std::optional<platform::cloud::CloudUser> user;
    // What the server side holds: a reload copies it over `user` (when someone is signed in).
    std::optional<platform::cloud::CloudUser> serverUser;
    bool failReload = false;
    int reloads = 0;

    void signIn(const QString &uid, std::optional<QString> email = std::nullopt,
                std::optional<QString> phone = std::nullopt) {
        platform::cloud::CloudUser u;
        u.uid = uid;
        u.email = std::move(email);
        u.phoneNumber = std::move(phone);
        user = u;
        serverUser = u;
    }
    void signOut() { user.reset(); }

    std::optional<platform::cloud::CloudUser> currentUser() const override { return user; }
    QCoro::Task<> reload() override {
        ++reloads;
        if (failReload) throw std::runtime_error("network-request-failed");
        if (user && serverUser && serverUser->uid == user->uid) user = serverUser;
        co_return;
    }
};

} // namespace qh::test
