/*
 * Builds the answers a test hands to the fake server. Each static builder starts from a default
 * reply, status 200 and no headers, sets what its case needs and returns it by value. header() and
 * after() then change that reply in place and return it, so they can be chained onto a builder.
 */
#include "fake_reply.h"

namespace qh::test {

FakeReply FakeReply::json(int status, QByteArray jsonText) {
    FakeReply r;
    r.status = status;
    r.body = std::move(jsonText);
    r.headers.append(platform::net::Header("Content-Type", "application/json"));
    return r;
}

FakeReply FakeReply::jsonValue(int status, const Json &body) { return json(status, QByteArray::fromStdString(body.dump())); }

FakeReply FakeReply::text(int status, QByteArray body, QByteArray contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(platform::net::Header("Content-Type", std::move(contentType)));
    return r;
}

// Keeps the JSON content type from json() and adds the header behind it.
FakeReply FakeReply::retryAfter(int status, QByteArray retryAfter, QByteArray jsonText) {
    return json(status, std::move(jsonText)).header("Retry-After", std::move(retryAfter));
}

// Sets no Content-Type itself, which leaves the default in force.
FakeReply FakeReply::streamed(FakeStream stream, int status) {
    FakeReply r;
    r.status = status;
    r.stream = std::move(stream);
    return r;
}

FakeReply FakeReply::never() {
    FakeReply r;
    r.noAnswer = true;
    return r;
}

FakeReply FakeReply::dropConnection() {
    FakeReply r;
    r.drop = true;
    return r;
}

FakeReply &FakeReply::header(QByteArray name, QByteArray value) {
    headers.append(platform::net::Header(std::move(name), std::move(value)));
    return *this;
}

// Replaces an earlier wait; two calls do not add up.
FakeReply &FakeReply::after(Micros wait) {
    delay = wait;
    return *this;
}

} // namespace qh::test
