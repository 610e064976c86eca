#include "server/device/channel_socket.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QtEndian>

namespace qh::server {

ChannelSocket::ChannelSocket(QTcpSocket *socket, QByteArray early, qint64 maxMessageBytes, QObject *parent)
    : QObject(parent), _socket(socket), _in(std::move(early)), _maxMessage(maxMessageBytes) {
    _socket->setParent(this);
    connect(_socket, &QTcpSocket::readyRead, this, &ChannelSocket::onReadable);
    connect(_socket, &QTcpSocket::disconnected, this, &ChannelSocket::onSocketGone);
    connect(_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (_socket->state() != QAbstractSocket::ConnectedState) onSocketGone();
    });
    if (!_in.isEmpty()) QMetaObject::invokeMethod(this, &ChannelSocket::onReadable, Qt::QueuedConnection);
}

QByteArray ChannelSocket::acceptKey(QByteArrayView clientKey) {
    return QCryptographicHash::hash(clientKey.toByteArray() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

QByteArray ChannelSocket::upgradeAnswer(QByteArrayView clientKey) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
        + acceptKey(clientKey) + "\r\n\r\n";
}

void ChannelSocket::onReadable() {
    if (!_open) {
        _socket->readAll();
        return;
    }
    const QByteArray bytes = _socket->readAll();
    if (!bytes.isEmpty()) _heard = true;
    _in += bytes;
    while (_open && readFrame()) {
    }
}

bool ChannelSocket::readFrame() {
    if (_in.size() < 2) return false;
    const auto b0 = quint8(_in[0]);
    const auto b1 = quint8(_in[1]);
    const bool fin = b0 & 0x80;
    const quint8 opcode = b0 & 0x0F;
    if (b0 & 0x70) {
        close(CloseProtocolError, QStringLiteral("reserved bits are set"));
        return false;
    }
    // A client must mask every frame; one that does not is not a WebSocket client (or is a
    // proxy's cache being poisoned), and is ended before its payload is looked at.
    if (!(b1 & 0x80)) {
        close(CloseProtocolError, QStringLiteral("client frames must be masked"));
        return false;
    }
    quint64 length = b1 & 0x7F;
    qsizetype pos = 2;
    if (length == 126) {
        if (_in.size() < 4) return false;
        length = qFromBigEndian<quint16>(_in.constData() + 2);
        pos = 4;
    } else if (length == 127) {
        if (_in.size() < 10) return false;
        length = qFromBigEndian<quint64>(_in.constData() + 2);
        pos = 10;
    }
    const bool control = opcode & 0x08;
    if (control && (length > 125 || !fin)) {
        close(CloseProtocolError, QStringLiteral("a control frame is too long or fragmented"));
        return false;
    }
    if (length > quint64(_maxMessage) || quint64(_message.size()) + length > quint64(_maxMessage)) {
        close(CloseTooBig, QStringLiteral("the message is too large"));
        return false;
    }
    if (quint64(_in.size()) < quint64(pos) + 4 + length) return false;
    const QByteArray mask = _in.mid(pos, 4);
    QByteArray payload = _in.mid(pos + 4, qsizetype(length));
    _in.remove(0, pos + 4 + qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);

    switch (opcode) {
    case 0x8: {  // close: answered with the same code, then the socket goes
        const quint16 code = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : CloseNormal;
        close(code);
        return false;
    }
    case 0x9:
        sendFrame(0xA, payload);
        return true;
    case 0xA:
        return true;
    case 0x0:
        if (!_messageOpcode) {
            close(CloseProtocolError, QStringLiteral("a continuation without a message"));
            return false;
        }
        _message += payload;
        break;
    case 0x1:
    case 0x2:
        if (_messageOpcode) {
            close(CloseProtocolError, QStringLiteral("a new message inside a fragmented one"));
            return false;
        }
        _messageOpcode = opcode;
        _message = std::move(payload);
        break;
    default:
        close(CloseProtocolError, QStringLiteral("unknown opcode"));
        return false;
    }
    if (!fin) return true;
    const quint8 kind = std::exchange(_messageOpcode, 0);
    const QByteArray message = std::exchange(_message, QByteArray());
    if (kind != 0x1) {
        close(CloseUnsupportedData, QStringLiteral("the channel speaks text only"));
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(message);
    if (decoder.hasError()) {
        close(CloseInvalidData, QStringLiteral("the message is not UTF-8"));
        return false;
    }
    emit textMessage(text);
    return _open;
}

void ChannelSocket::sendFrame(quint8 opcode, QByteArrayView payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 10);
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        frame += char(126);
        char be[2];
        qToBigEndian<quint16>(quint16(payload.size()), be);
        frame.append(be, 2);
    } else {
        frame += char(127);
        char be[8];
        qToBigEndian<quint64>(quint64(payload.size()), be);
        frame.append(be, 8);
    }
    frame += payload;
    _socket->write(frame);
}

void ChannelSocket::sendText(const QString &text) {
    if (_open) sendFrame(0x1, text.toUtf8());
}

void ChannelSocket::ping() {
    if (_open) sendFrame(0x9, {});
}

void ChannelSocket::close(quint16 code, const QString &reason) {
    if (!_open) return;
    _open = false;
    QByteArray payload(2, '\0');
    qToBigEndian<quint16>(code, payload.data());
    payload += reason.toUtf8().left(123);
    sendFrame(0x8, payload);
    _socket->flush();
    _socket->disconnectFromHost();
    // Gone now for the channel's users, whatever the client still sends.
    onSocketGone();
}

void ChannelSocket::abort() {
    _open = false;
    _socket->abort();
    onSocketGone();
}

void ChannelSocket::onSocketGone() {
    _open = false;
    if (_goneSent) return;
    _goneSent = true;
    emit gone();
}

} // namespace qh::server
