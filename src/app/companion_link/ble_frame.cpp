/*
 * Cuts a byte stream into length-framed messages and maps a type byte to a kind name and a file
 * extension. takeFrames walks the buffer, relying on declaredLength and isCompleteMessage to stop
 * at the first unfinished message.
 */
#include "app/companion_link/ble_frame.h"

namespace qh {

std::optional<quint32> BleFrame::declaredLength(const QByteArray &bytes) {
    if (bytes.size() < 4) return std::nullopt;
    // The inner cast keeps a negative char from sign-extending: 0xFF gives 255, not 0xFFFFFFFF.
    const auto b = [&](int i) { return static_cast<quint32>(static_cast<quint8>(bytes[i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

bool BleFrame::isCompleteMessage(const QByteArray &bytes) {
    const std::optional<quint32> n = declaredLength(bytes);
    // Widened to 64 bits so that N + 4 cannot wrap when N is near the 32-bit maximum.
    return n && bytes.size() >= static_cast<qint64>(*n) + 4;
}

QList<BleFrame> BleFrame::takeFrames(QByteArray &buffer) {
    QList<BleFrame> frames;
    qsizetype start = 0;
    for (;;) {
        // A view without a copy, valid only while buffer stays unchanged; hence the single removal
        // after the loop.
        const QByteArray rest = QByteArray::fromRawData(buffer.constData() + start, buffer.size() - start);
        if (!isCompleteMessage(rest)) break;
        const qint64 n = *declaredLength(rest);
        // Bytes 03 00 00 00 02 AA BB give N = 3, type 2 and payload AA BB, and start moves on by
        // 7. With N = 1 the payload is empty.
        if (n > 0) frames.append(BleFrame{static_cast<quint8>(rest[4]), rest.mid(5, n - 1)});
        start += n + 4;
    }
    buffer.remove(0, start);
    return frames;
}

QString BleFrame::itemType(quint8 typeByte) {
    switch (typeByte) {
    case 1: return QStringLiteral("metadata");
    case 2: return QStringLiteral("audio");
    case 3: return QStringLiteral("image");
    default: return QStringLiteral("unknown");
    }
}

QString BleFrame::fileExtension(quint8 typeByte) {
    switch (typeByte) {
    case 1: return QStringLiteral(".json");
    case 2: return QStringLiteral(".mp3");
    case 3: return QStringLiteral(".jpg");
    default: return QStringLiteral(".dat");
    }
}

} // namespace qh
