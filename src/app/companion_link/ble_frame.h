#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qh {

// One length-framed message of the companion device: bytes 0–3 hold N (unsigned, least
// significant byte first), byte 4 the item type, then N − 1 payload bytes; the message is
// complete once N + 4 bytes have arrived.
struct BleFrame {
    quint8 typeByte = 0;
    QByteArray payload;

    // N, or none while fewer than 4 bytes have arrived.
    static std::optional<quint32> declaredLength(const QByteArray &bytes);
    // At least N + 4 bytes.
    static bool isCompleteMessage(const QByteArray &bytes);
    // Takes every complete message off the front of buffer and leaves the bytes of the next
    // one in it. A message with N = 0 carries no type byte and is dropped.
    static QList<BleFrame> takeFrames(QByteArray &buffer);

    // "metadata", "audio", "image" or "unknown".
    static QString itemType(quint8 typeByte);
    // ".json", ".mp3", ".jpg" or ".dat".
    static QString fileExtension(quint8 typeByte);
};

} // namespace qh
