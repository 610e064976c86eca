#include "services/device/files/local_files_text.h"

#include <QStringDecoder>

#include "platform/text/text_forms.h"
#include "platform/time/timestamp.h"

namespace qh {

bool LocalFilesText::looksBinary(const QByteArray &bytes) {
    return QByteArrayView(bytes).first(std::min(bytes.size(), kSniffBytes)).contains('\0');
}

QString LocalFilesText::decode(const QByteArray &bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::optional<QString> LocalFilesText::decodeStrict(const QByteArray &bytes) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QStringList LocalFilesText::lines(const QString &text) {
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') continue;
        out << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) out << text.mid(start);
    return out;
}

QString LocalFilesText::sizeText(qint64 bytes) {
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

QString LocalFilesText::modifiedText(const QDateTime &time) {
    return platform::text::isoLocal(platform::Timestamp::fromDateTime(time), platform::text::IsoFraction::Millis);
}

} // namespace qh
