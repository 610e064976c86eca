/*
 * Puts cpp-httplib behind the engine interface, so callers work with plain request, response and
 * sink views instead of the library's types. The exported entry point hands out a table whose make
 * function builds a server from a config; serve then blocks on a socket that already listens,
 * until stop is called. For a request, the library's objects are wrapped in views on the stack and
 * passed to the configured handler. The views hold bare references, so they must not be kept after
 * the handler returns.
 */
#include <httplib.h>

#include "platform/http/engine.h"

namespace qh::platform::http {

namespace {

class SinkView final : public Sink {
public:
    explicit SinkView(httplib::DataSink &sink) : _sink(sink) {}
    bool write(const char *data, size_t length) override { return _sink.write(data, length); }
    void done() override { _sink.done(); }

private:
    httplib::DataSink &_sink;
};

class RequestView final : public Request {
public:
    explicit RequestView(const httplib::Request &request) : _r(request) {}
    const std::string &method() const override { return _r.method; }
    const std::string &target() const override { return _r.target; }
    const std::string &path() const override { return _r.path; }
    const std::string &version() const override { return _r.version; }
    const std::string &body() const override { return _r.body; }
    // An absent header reads as the empty string, so a caller can't tell it from one sent empty.
    std::string header(const char *name) const override { return _r.get_header_value(name); }
    void forEachHeader(const std::function<void(const std::string &, const std::string &)> &visit) const override {
        // The library keeps headers in a multimap, so a name sent twice is visited twice.
        for (const auto &[name, value] : _r.headers) visit(name, value);
    }
    std::string param(const char *name) const override { return _r.get_param_value(name); }
    // The request is the server's own, non-const object: its ranges are what the reply serves.
    void ignoreRanges() const override { const_cast<httplib::Request &>(_r).ranges.clear(); }

private:
    const httplib::Request &_r;
};

class ResponseView final : public Response {
public:
    explicit ResponseView(httplib::Response &response) : _r(response) {}
    int status() const override { return _r.status; }
    void setStatus(int status) override { _r.status = status; }
    void setHeader(const char *name, const std::string &value) override { _r.set_header(name, value); }
    void setContent(const std::string &body, const char *type) override { _r.set_content(body, type); }
    void clearBody() override { _r.body.clear(); }
    void setContentProvider(size_t length, const std::string &type,
                            std::function<bool(size_t, size_t, Sink &)> provider) override {
        // The provider is moved into the closure because the library runs it after the handler has
        // returned. It must therefore not capture the request or response view, nor keep the sink,
        // which lives for one call.
        _r.set_content_provider(length, type, [provider = std::move(provider)](size_t offset, size_t length, httplib::DataSink &sink) {
            SinkView view(sink);
            return provider(offset, length, view);
        });
    }
    void setChunkedProvider(const std::string &type, std::function<bool(size_t, Sink &)> provider) override {
        // No length is known here, so the provider is called again and again until it calls done()
        // on the sink or returns false.
        _r.set_chunked_content_provider(type, [provider = std::move(provider)](size_t offset, httplib::DataSink &sink) {
            SinkView view(sink);
            return provider(offset, view);
        });
    }

private:
    httplib::Response &_r;
};

httplib::Server::Handler wrap(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        const RequestView request(req);
        ResponseView response(res);
        handler(request, response);
    };
}

// Derives from the library's server, not just holds one, because serve() has to set its protected
// socket member.
class Server final : public httplib::Server, public Engine {
public:
    explicit Server(const ServerConfig &config) {
        const size_t threads = config.threads;
        // Captures the count by value, since the pool is built when serving starts and config may
        // be gone by then. The library deletes the pool.
        new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // An option left unset keeps the library's default.
        if (config.keepAliveMaxCount) set_keep_alive_max_count(*config.keepAliveMaxCount);
        if (config.keepAliveSeconds) set_keep_alive_timeout(*config.keepAliveSeconds);
        if (config.readSeconds) set_read_timeout(*config.readSeconds);
        if (config.payloadMaxLength) set_payload_max_length(*config.payloadMaxLength);
        if (config.idleIntervalMicros) set_idle_interval(0, *config.idleIntervalMicros);
        if (config.preRouting) {
            set_pre_routing_handler([pre = config.preRouting](const httplib::Request &req, httplib::Response &res) {
                const RequestView request(req);
                ResponseView response(res);
                // Handled ends the routing here, so pre must have filled in the response when it
                // returns true.
                return pre(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
            });
        }
        if (config.onError) set_error_handler(wrap(config.onError));
        // The library tries patterns in the order they were added and takes the first match, so
        // the order of routes matters.
        for (const Route &route : config.routes) {
            if (route.method == Route::Method::Get) Get(route.pattern, wrap(route.handler));
            else Post(route.pattern, wrap(route.handler));
        }
    }

    bool serve(int fd) override {
        // Takes the place of the library's own bind step: listen_after_bind() accepts on whatever
        // socket is stored here.
        svr_sock_ = fd;
        return listen_after_bind();
    }
    bool running() const override { return is_running(); }
    // The qualified name is needed; a bare stop() would call this override again without end.
    void stop() override { httplib::Server::stop(); }
};

} // namespace

} // namespace qh::platform::http

// C linkage keeps the symbol's name unmangled, so it can be looked up as EngineEntry, and default
// visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) const qh::platform::http::EngineModule *qh_http_engine() {
    using namespace qh::platform::http;
    // The table is static and stays valid while the module is loaded. The engine comes from new
    // and belongs to the caller, who can delete it through Engine's virtual destructor.
    static const EngineModule module{[](const ServerConfig &config) -> Engine * { return new Server(config); }};
    return &module;
}
