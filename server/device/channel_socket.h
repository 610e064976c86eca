#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <utility>

class QTcpSocket;

namespace qh::server {

// The server end of one device-channel WebSocket (RFC 6455) on a socket whose upgrade was
// already checked: text messages (fragmented or not), ping, pong and close. A frame the client
// did not mask, a reserved bit, a binary message or one past the size limit ends the channel
// with the close code the RFC names; nothing of such a frame reaches the channel.
class ChannelSocket : public QObject {
    Q_OBJECT
public:
    // Takes the socket; `early` holds bytes read past the handshake.
    ChannelSocket(QTcpSocket *socket, QByteArray early, qint64 maxMessageBytes, QObject *parent = nullptr);

    // The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
    static QByteArray acceptKey(QByteArrayView clientKey);
    // The 101 answer that completes the upgrade.
    static QByteArray upgradeAnswer(QByteArrayView clientKey);

    bool isOpen() const { return _open; }
    void sendText(const QString &text);
    void ping();
    // Whether the client sent anything (a pong counts) since the last call; the upgrade counts.
    bool takeHeard() { return std::exchange(_heard, false); }
    // Sends a close frame and lets the socket go once it is out.
    void close(quint16 code, const QString &reason = {});
    void abort();

    static constexpr quint16 CloseNormal = 1000;
    static constexpr quint16 CloseProtocolError = 1002;
    static constexpr quint16 CloseUnsupportedData = 1003;
    static constexpr quint16 CloseInvalidData = 1007;
    static constexpr quint16 ClosePolicyViolated = 1008;
    static constexpr quint16 CloseTooBig = 1009;

signals:
    void textMessage(const QString &text);
    // Once, when the channel is over (closed by either side or broken).
    void gone();

private:
    void onReadable();
    // One whole frame from the buffer; false when more bytes are needed or the channel ended.
    bool readFrame();
    void sendFrame(quint8 opcode, QByteArrayView payload);
    void onSocketGone();

    QTcpSocket *_socket;
    QByteArray _in;
    QByteArray _message;
    quint8 _messageOpcode = 0;
    qint64 _maxMessage;
    bool _open = true;
    bool _goneSent = false;
    bool _heard = true;
};

} // namespace qh::server
