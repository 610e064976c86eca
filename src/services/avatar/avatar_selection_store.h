#pragma once
#include <QString>
#include <functional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh::platform::cloud {
class CloudDb;
class CloudMap;
}

namespace qh {

// A refused avatar selection; what() is one of the fixed messages below.
class AvatarSelectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static constexpr const char *IdRequired = "Avatar ID is required";
    static constexpr const char *AccountChanged = "Account changed during avatar selection";
    static constexpr const char *NotOwned = "Avatar is no longer owned by this account";
};

// Makes the owned avatar `avatarId` the person's current avatar in one transaction and gives
// the pointer now stored in users/{uid}.currentAvatar (the avatar document's data plus "id"
// and "cacheVersion"). `stillCurrent` is asked inside the transaction before and after the
// avatar is read. With onlyIfMissing, a pointer already there wins and is returned unwritten,
// and healing also sets "onboardingComplete". Throws AvatarSelectionError.
QCoro::Task<platform::cloud::CloudMap> selectOwnedAvatar(platform::cloud::CloudDb &db, QString uid, QString avatarId,
                                                        std::function<bool()> stillCurrent, bool onlyIfMissing = false);

} // namespace qh
