#pragma once
#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qh::platform::http {

// Where a reply's bytes go as it is written. write is false once the client is gone.
class Sink {
public:
    virtual bool write(const char *data, size_t length) = 0;
    virtual void done() = 0;

protected:
    ~Sink() = default;
};

// A request as the HTTP engine parsed it. Valid only during the handler's call.
class Request {
public:
    virtual const std::string &method() const = 0;
    // As sent, still percent-encoded, with the query.
    virtual const std::string &target() const = 0;
    // Decoded, without the query.
    virtual const std::string &path() const = 0;
    virtual const std::string &version() const = 0;
    virtual const std::string &body() const = 0;
    // The first value of a header (any case), empty when it was not sent.
    virtual std::string header(const char *name) const = 0;
    virtual void forEachHeader(const std::function<void(const std::string &name, const std::string &value)> &visit) const = 0;
    // A query parameter, decoded; empty when absent.
    virtual std::string param(const char *name) const = 0;
    // Answers the whole entity even when the client asked for ranges.
    virtual void ignoreRanges() const = 0;

protected:
    ~Request() = default;
};

class Response {
public:
    virtual int status() const = 0;
    virtual void setStatus(int status) = 0;
    virtual void setHeader(const char *name, const std::string &value) = 0;
    virtual void setContent(const std::string &body, const char *type) = 0;
    virtual void clearBody() = 0;
    // An entity of `length` bytes read on demand; the engine answers ranges and HEAD from it.
    virtual void setContentProvider(size_t length, const std::string &type,
                                    std::function<bool(size_t offset, size_t length, Sink &sink)> provider) = 0;
    // A reply of unknown length, sent chunked until the provider calls done() or returns false.
    virtual void setChunkedProvider(const std::string &type, std::function<bool(size_t offset, Sink &sink)> provider) = 0;

protected:
    ~Response() = default;
};

using Handler = std::function<void(const Request &, Response &)>;

struct Route {
    enum class Method { Get, Post };
    Method method;
    // A regular expression over the decoded path, matched whole.
    std::string pattern;
    Handler handler;
};

struct ServerConfig {
    // Requests served at once.
    size_t threads = 8;
    std::vector<Route> routes;
    // Runs before routing; true when it answered the request itself.
    std::function<bool(const Request &, Response &)> preRouting;
    // Runs on every answer of status 400 and above.
    Handler onError;
    std::optional<size_t> keepAliveMaxCount;
    std::optional<time_t> keepAliveSeconds;
    std::optional<time_t> readSeconds;
    std::optional<size_t> payloadMaxLength;
    // How often the accept loop wakes while idle; none: it blocks.
    std::optional<long> idleIntervalMicros;
};

class Engine;

// An HTTP server on 127.0.0.1. The socket listens as soon as listen() returns, but the HTTP
// engine (a library with its TLS and compression dependencies) is loaded only when the first
// client connects: a server nobody calls costs a socket and one waiting thread.
class EmbeddedServer {
public:
    explicit EmbeddedServer(ServerConfig config);
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer &) = delete;
    EmbeddedServer &operator=(const EmbeddedServer &) = delete;

    // Listens on `port` (0: any free one) and returns it; 0 when the port cannot be had, after
    // which listen may be called again. Only the first successful call listens.
    int listen(int port = 0);
    int port() const { return _port; }
    // Ends the server and every request thread; connections still waiting are refused.
    void stop();

private:
    void run(int fd);

    const ServerConfig _config;
    int _port = 0;
    int _wake = -1;
    std::thread _thread;
    std::mutex _mutex;
    bool _stopping = false;
    std::unique_ptr<Engine> _engine;
    std::atomic<bool> _served{false};
};

} // namespace qh::platform::http
