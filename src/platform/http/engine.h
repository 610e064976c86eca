#pragma once
#include "platform/http/embedded_server.h"

namespace qh::platform::http {

// The HTTP engine the module gives: it serves a socket that already listens until stopped.
class Engine {
public:
    virtual ~Engine() = default;
    // Blocks while serving; the engine owns `fd` from here and closes it when stopped.
    virtual bool serve(int fd) = 0;
    virtual bool running() const = 0;
    virtual void stop() = 0;
};

struct EngineModule {
    Engine *(*make)(const ServerConfig &config);
};

// The module's file, beside the library that holds the app, and its one entry point.
inline constexpr const char *EngineModuleFile = "libQuarnholdHttp.so";
inline constexpr const char *EngineEntry = "qh_http_engine";

} // namespace qh::platform::http
