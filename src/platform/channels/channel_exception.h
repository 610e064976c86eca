#pragma once
#include <QString>
#include <QVariant>
#include <exception>
#include <string>

namespace qh::platform::channels {

// Error codes this layer produces itself (handlers choose their own codes).
namespace codes {
// The bytes of a call or of an answer could not be decoded.
inline const QString BadEnvelope = QStringLiteral("bad_envelope");
// The handler threw instead of answering.
inline const QString HandlerFailed = QStringLiteral("handler_failed");
} // namespace codes

// How a method call failed. `MethodChannel::invokeMethod` throws exactly one of the three
// types below; catch `ChannelFailure` for "any failure", or the specific type:
//
//   try { v = co_await channel.invokeMethod("status"); }
//   catch (const MissingPluginException &) { /* nobody handles the channel */ }
//   catch (const NotImplementedException &) { /* handler does not know the method */ }
//   catch (const ChannelException &e) { /* error answer: e.code(), e.message(), e.details() */ }
//
// The three are siblings, so catching one never swallows another.
class ChannelFailure : public std::exception {
public:
    const QString &channel() const { return _channel; }
    const QString &method() const { return _method; }
    const char *what() const noexcept override { return _what.c_str(); }

protected:
    ChannelFailure(QString channel, QString method, const QString &what)
        : _channel(std::move(channel)), _method(std::move(method)), _what(what.toStdString()) {}

private:
    QString _channel;
    QString _method;
    std::string _what;
};

// The handler answered with an error.
class ChannelException : public ChannelFailure {
public:
    ChannelException(QString channel, QString method, QString code, QString message, QVariant details = {})
        : ChannelFailure(channel, method, QStringLiteral("%1.%2: [%3] %4").arg(channel, method, code, message)),
          _code(std::move(code)), _message(std::move(message)), _details(std::move(details)) {}
    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    // Invalid QVariant when the error carried null details.
    const QVariant &details() const { return _details; }

private:
    QString _code;
    QString _message;
    QVariant _details;
};

// The handler answered not-implemented (or dropped its result without answering).
class NotImplementedException : public ChannelFailure {
public:
    NotImplementedException(QString channel, QString method)
        : ChannelFailure(channel, method, QStringLiteral("%1.%2: not implemented").arg(channel, method)) {}
};

// No handler is registered for the channel: the other side is missing.
class MissingPluginException : public ChannelFailure {
public:
    MissingPluginException(QString channel, QString method)
        : ChannelFailure(channel, method, QStringLiteral("%1.%2: no handler for the channel").arg(channel, method)) {}
};

} // namespace qh::platform::channels
