#pragma once
#include <functional>
#include <qcorotask.h>
#include "services/requests/request_model.h"

namespace qh {

// The card a turn shows when the server refused this computer's sign-in: one tap signs the
// person out and back to the welcome screen. Static only; UI thread.
// The turn's request slot draws it with the request card view.
class SignInAgain {
public:
    SignInAgain() = delete;

    static constexpr const char *Key = "sign_in_again";
    // The key under which a turn may already show the same card; the chat then skips its own.
    static constexpr const char *GateKey = "gate_sign_in_again";

    // The ways out of the account live above this layer; start-up registers them. A step that
    // fails throws; which failures matter is decided by _run.
    struct Steps {
        std::function<QCoro::Task<>()> revokeSession;
        std::function<QCoro::Task<>()> resetUserState;
        std::function<QCoro::Task<>()> signOutCloud;
        std::function<QCoro::Task<>()> showWelcome;
    };
    // Whether every step is registered.
    static bool bound();

    static RequestModel model();

    // A way out in place of _run, when one is registered.
    class Runner {
    public:
        virtual ~Runner() = default;
        virtual QCoro::Task<bool> run() = 0;
    };
    // Signs out and shows the welcome screen; false when the reset or the cloud sign-out failed.
    static QCoro::Task<bool> run();
    static QCoro::Task<bool> _run();
};

} // namespace qh
