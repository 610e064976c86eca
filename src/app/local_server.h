#pragma once
#include <QString>
#include "base/config/server_choice.h"
#include "platform/cloud/cloud_project.h"

class QObject;
namespace qh::server { class ProductServer; }

namespace qh {

// The product server this app talks to: the one the person names in QUARNHOLD_SERVER_ORIGIN or
// chose at sign-in ("Use a server on another computer"), whose accounts, documents and stored
// files the cloud project then uses, or else one served on this computer (on QUARNHOLD_SERVER_PORT, or a port the system picks),
// started before anything calls it and stopped at quit or when the object that started it goes,
// whichever comes first (so never after the application). Either way the server and website
// origins of EnvConfig point at it.
class LocalServer {
public:
    LocalServer() = delete;

    static constexpr const char *OriginVariable = ServerChoice::OriginVariable;
    static constexpr const char *PortVariable = "QUARNHOLD_SERVER_PORT";
    // The loopback port of stored files' download links (else the one this install kept).
    static constexpr const char *StoragePortVariable = "QUARNHOLD_STORAGE_PORT";

    // How the app opens its cloud project. Throws std::runtime_error for a bad storage port.
    static platform::cloud::CloudProject::Options cloudOptions();

    // Needs the cloud project. The server started here belongs to `owner` (the start-up, which
    // the engine holds): it stops with it. Throws std::runtime_error when the server cannot start.
    static void startUnlessConfigured(QObject &owner);
    // Stops the server started here (if any) and puts the built-in origins back.
    static void stop();
    // The server started here, or nullptr.
    static server::ProductServer *running();
};

} // namespace qh
