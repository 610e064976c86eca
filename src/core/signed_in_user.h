#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/auth/cloud_user.h"

namespace qh {

// Where the local store reads who is signed in: the cloud project's authentication unless a
// test installs its own source.
class SignedInUser {
public:
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::optional<platform::cloud::CloudUser> currentUser() const = 0;
        // Re-reads the current user's profile from the server side; throws on failure.
        virtual QCoro::Task<> reload() = 0;
    };

    SignedInUser() = delete;

    // The signed-in user, or none (also when no cloud project is open).
    static std::optional<platform::cloud::CloudUser> current();
    // The signed-in uid, or the empty text.
    static QString uid();
    static QCoro::Task<> reload();

    // nullptr puts the cloud project's authentication back. The source is not owned.
    static void setSource(Source *source);
};

} // namespace qh
