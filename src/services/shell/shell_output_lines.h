#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// Cuts one output stream of a child process into text lines at LF, CR and CRLF (also when
// the CR and LF arrive in different chunks). Bytes wait until their line ends, so a UTF-8
// character split across chunks is decoded whole. One object per stream.
class ShellOutputLines {
public:
    // The lines this chunk completes.
    QStringList push(QByteArrayView chunk);
    // The stream ended: a last line without a line break, if any.
    std::optional<QString> finish();

private:
    QString takeLine();

    QByteArray _pending;
    bool _afterCarriageReturn = false;
};

// Strict UTF-8, else tolerant UTF-8 with U+FFFD for each malformed sequence.
QString decodeShellBytes(QByteArrayView bytes);

// The variables to add to a child's environment so that Python writes UTF-8: PYTHONUTF8=1 and
// PYTHONIOENCODING=utf-8, each unless the environment already sets it (any letter case) to a
// non-empty value.
QHash<QString, QString> childTextEnvironment(const QProcessEnvironment &current);

} // namespace qh
