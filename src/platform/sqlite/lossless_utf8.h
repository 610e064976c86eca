#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qh::platform::sqlite {

// UTF-8 that also carries a lone half of a surrogate pair (as its own three-byte form), so
// every QString, even one cut between the halves of a pair, reads back identical. Valid
// text encodes exactly as plain UTF-8, so text stored before reads unchanged.
class LosslessUtf8 {
public:
    static QByteArray encode(QStringView text);
    static QString decode(QByteArrayView bytes);
};

} // namespace qh::platform::sqlite
