/*
 * Talks to EmbeddedServer over plain loopback sockets, so status lines, headers and chunk framing
 * are compared as they travel. fileServer builds the configuration used throughout, and get,
 * roundTrip and bodyOf send a request and take the answer apart. The first test expects the engine
 * library not to be in the process yet, so it has to run before any test that makes a connection.
 * The later ones cover answers, stopping and taken ports.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "platform/http/embedded_server.h"
#include "platform/os/shared_library.h"

using namespace qh::platform;

namespace {

// The library is known by its full versioned file name and probed by one mangled symbol,
// httplib::Server::stop(). The two must match the engine that the server loads, or the "not
// loaded" checks would pass without proving anything.
constexpr const char *kEngineLibrary = "libcpp-httplib.so.0.11";
constexpr const char *kEngineSymbol = "_ZN7httplib6Server4stopEv";

// Gives a connected socket that the caller must close, or -1 when nothing listens on the port.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // Reads give up after 20 seconds, so a server that never answers fails the test instead of
    // hanging it.
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    return fd;
}

// Sends one request that closes its connection and reads the whole answer.
std::string roundTrip(int port, const std::string &request) {
    const int fd = connectTo(port);
    // This text has no status line and no blank line, so a failed connection cannot pass for an
    // answer: bodyOf gives "" for it.
    if (fd < 0) return "refused";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // Reads until the server closes the connection, or until an error or the timeout. Requests
    // therefore need "Connection: close"; on a connection kept open the loop would go on waiting
    // after the answer was complete.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

// Each extra header must bring its own line ending, because the blank line that ends the head
// follows directly.
std::string get(int port, const std::string &target, const std::string &headers = {}) {
    return roundTrip(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n");
}

// Cuts after the first blank line, whose four bytes are skipped. A chunked body comes back with
// its framing still in it.
std::string bodyOf(const std::string &answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// Ten bytes, which the expected lengths and ranges are counted from. It lives as long as the
// process, so the content provider can still read it after the handler has returned.
const std::string kFile = "abcdefghij";

http::ServerConfig fileServer() {
    http::ServerConfig config;
    config.threads = 2;
    config.idleIntervalMicros = 10000;
    config.routes.push_back({http::Route::Method::Get, "/file", [](const http::Request &req, http::Response &res) {
        // With whole=yes the same range request is answered with 200 and all ten bytes instead of
        // 206 and a part.
        if (req.param("whole") == "yes") req.ignoreRanges();
        res.setHeader("X-Path", req.path());
        // Two bytes a call, so that an answer needs several calls at the right offsets.
        res.setContentProvider(kFile.size(), "text/plain", [](size_t offset, size_t length, http::Sink &sink) {
            // For bytes=3-7 this takes three calls, at offsets 3, 5 and 7, which write "de", "fg"
            // and "h".
            return sink.write(kFile.data() + offset, std::min<size_t>(length, 2));
        });
    }});
    config.routes.push_back({http::Route::Method::Get, "/stream", [](const http::Request &, http::Response &res) {
        res.setChunkedProvider("text/event-stream", [](size_t offset, http::Sink &sink) {
            // The offset counts payload bytes without framing: 0 writes "one", 3 writes "two", and
            // 6 ends the stream. Without done() the closing zero-length chunk would not be sent.
            if (offset >= 6) {
                sink.done();
                return true;
            }
            return sink.write(offset == 0 ? "one" : "two", 3);
        });
    }});
    config.routes.push_back({http::Route::Method::Post, "/echo", [](const http::Request &req, http::Response &res) {
        std::string names;
        req.forEachHeader([&names](const std::string &name, const std::string &) {
            // rfind with position 0 tests for a prefix, so Host, Connection and Content-Length are
            // left out of the list.
            if (name.rfind("X-", 0) == 0) names += name + ";";
        });
        res.setHeader("X-Seen", names);
        res.setContent(req.method() + " " + req.target() + " " + req.body(), "text/plain");
    }});
    // Returning true ends the request with the response set here; false lets it go on to the
    // routes. The test sends "X-Refuse", so the lookup must ignore case.
    config.preRouting = [](const http::Request &req, http::Response &res) {
        if (req.header("x-refuse").empty()) return false;
        res.setStatus(401);
        res.setContent("refused", "text/plain");
        return true;
    };
    config.onError = [](const http::Request &, http::Response &res) {
        // Fills in a body for 404 only, so the 401 keeps the "refused" written before routing.
        if (res.status() == 404) res.setContent("missing", "text/plain");
    };
    return config;
}

// A server costs no library until someone calls it; the first connection, made before the
// library is there, waits for it and is answered.
TEST(EmbeddedServer, TheEngineLoadsOnlyAtTheFirstConnection) {
    EXPECT_EQ(symbolIfLoaded(kEngineLibrary, kEngineSymbol), nullptr) << "loaded with the app";
    EXPECT_EQ(symbolIfLoaded("libssl.so.3", "SSL_new"), nullptr) << "TLS loaded with the app";
    http::EmbeddedServer server(fileServer());
    const int port = server.listen();
    ASSERT_GT(port, 0);
    EXPECT_EQ(symbolIfLoaded(kEngineLibrary, kEngineSymbol), nullptr) << "loaded by listening";
    const std::string answer = get(port, "/file");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(bodyOf(answer), kFile);
    EXPECT_NE(symbolIfLoaded(kEngineLibrary, kEngineSymbol), nullptr);
}

TEST(EmbeddedServer, AnswersThroughTheEngine) {
    http::EmbeddedServer server(fileServer());
    const int port = server.listen();
    ASSERT_GT(port, 0);
    // One request and what its answer must hold: the start of the status line, some complete
    // header lines, and the exact body.
    struct Case {
        const char *what;
        std::string request;
        const char *status;
        std::vector<std::string> heads;
        std::string body;
    };
    const std::string close = "Host: x\r\nConnection: close\r\n";
    // HEAD goes through the Get route and keeps the length of ten with an empty body. "/fil%65"
    // reaches "/file" because %65 is "e". The chunked body is compared with its framing: a size
    // line before each part and a zero chunk at the end.
    const Case cases[] = {
        {"whole entity", "GET /file HTTP/1.1\r\n" + close + "\r\n", "200", {"Content-Length: 10", "X-Path: /file"}, kFile},
        {"a range", "GET /file HTTP/1.1\r\n" + close + "Range: bytes=3-7\r\n\r\n", "206", {"Content-Range: bytes 3-7/10"}, "defgh"},
        {"a range the handler ignores", "GET /file?whole=yes HTTP/1.1\r\n" + close + "Range: bytes=3-7\r\n\r\n", "200",
         {"Content-Length: 10"}, kFile},
        {"an encoded path", "GET /fil%65 HTTP/1.1\r\n" + close + "\r\n", "200", {"X-Path: /file"}, kFile},
        {"head", "HEAD /file HTTP/1.1\r\n" + close + "\r\n", "200", {"Content-Length: 10"}, ""},
        {"chunked", "GET /stream HTTP/1.1\r\n" + close + "\r\n", "200", {"Transfer-Encoding: chunked"}, "3\r\none\r\n3\r\ntwo\r\n0\r\n\r\n"},
        {"post", "POST /echo?a=1 HTTP/1.1\r\n" + close + "X-One: 1\r\nX-Two: 2\r\nContent-Length: 5\r\n\r\nhello", "200",
         {"X-Seen: X-One;X-Two;"}, "POST /echo?a=1 hello"},
        {"refused before routing", "GET /file HTTP/1.1\r\n" + close + "X-Refuse: 1\r\n\r\n", "401", {}, "refused"},
        {"no route", "GET /elsewhere HTTP/1.1\r\n" + close + "\r\n", "404", {}, "missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = roundTrip(port, c.request);
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer;
        // The line ending is part of the search, so "Content-Length: 10" does not match a length
        // of 100.
        for (const std::string &head : c.heads) EXPECT_NE(answer.find(head + "\r\n"), std::string::npos) << head << "\n" << answer;
        EXPECT_EQ(bodyOf(answer), c.body);
    }
}

TEST(EmbeddedServer, StopsWhetherOrNotItWasCalled) {
    {
        // This server listens but gets no connection before it is stopped.
        http::EmbeddedServer idle(fileServer());
        ASSERT_GT(idle.listen(), 0);
        idle.stop();
        EXPECT_EQ(connectTo(idle.port()), -1) << "still listening after stop";
    }
    {
        http::EmbeddedServer used(fileServer());
        const int port = used.listen();
        ASSERT_EQ(bodyOf(get(port, "/file")), kFile);
        used.stop();
        EXPECT_EQ(connectTo(port), -1) << "still listening after stop";
    }
    // Stopped while a connection waits for the engine: the client is let go.
    http::EmbeddedServer waiting(fileServer());
    const int port = waiting.listen();
    // The connection is made but no request is sent, so stop() meets a client that is still
    // waiting.
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    waiting.stop();
    char byte = 0;
    // Zero means the connection was closed and a negative value an error on it; either passes, a
    // byte of data does not.
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
}

TEST(EmbeddedServer, AWantedPortThatIsTakenLeavesTheServerFreeToTryAnother) {
    http::EmbeddedServer first(fileServer());
    const int taken = first.listen();
    ASSERT_GT(taken, 0);
    http::EmbeddedServer second(fileServer());
    // A failed listen returns 0 and leaves port() at 0. The same object can then listen again,
    // here with 0 to get a free port.
    EXPECT_EQ(second.listen(taken), 0);
    EXPECT_EQ(second.port(), 0);
    const int other = second.listen(0);
    ASSERT_GT(other, 0);
    EXPECT_NE(other, taken);
    EXPECT_EQ(second.listen(0), other) << "a listening server listens once";
    EXPECT_EQ(bodyOf(get(other, "/file")), kFile);
    // The first server still answers on its port after the second one's failed attempt to take it.
    EXPECT_EQ(bodyOf(get(taken, "/file")), kFile);
}

} // namespace
