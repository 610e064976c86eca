/*
 * Turns the raw bytes of a child process's output into text lines. push() gathers bytes in
 * _pending up to a line break, and takeLine() decodes and empties that store. finish() hands over
 * what is left, so it belongs after the last push().
 */
#include "services/shell/shell_output_lines.h"

#include <QStringDecoder>

namespace qh {

QStringList ShellOutputLines::push(QByteArrayView chunk) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char b = chunk[i];
        if (b == '\n') {
            // The LF of a CRLF ends no second line.
            if (!(_afterCarriageReturn && i == start)) {
                _pending.append(chunk.sliced(start, i - start));
                lines << takeLine();
            }
            _afterCarriageReturn = false;
            start = i + 1;
        } else if (b == '\r') {
            _pending.append(chunk.sliced(start, i - start));
            lines << takeLine();
            // Outlives the call: "a\r" gives "a" at once, and if the next chunk is "\nb", its LF
            // at index 0 is skipped and "b" stays pending.
            _afterCarriageReturn = true;
            start = i + 1;
        } else {
            _afterCarriageReturn = false;
        }
    }
    _pending.append(chunk.sliced(start));
    return lines;
}

std::optional<QString> ShellOutputLines::finish() {
    if (_pending.isEmpty()) return std::nullopt;
    return takeLine();
}

QString ShellOutputLines::takeLine() {
    const QString line = decodeShellBytes(_pending);
    _pending.clear();
    return line;
}

QString decodeShellBytes(QByteArrayView bytes) {
    if (bytes.isEmpty()) return QString();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts only when its result becomes a QString, so the type is spelled out and
    // hasError() asked afterwards. Stateless makes a character cut off at the end count as an
    // error too.
    const QString text = strict.decode(bytes);
    if (!strict.hasError()) return text;
    return QString::fromUtf8(bytes);
}

QHash<QString, QString> childTextEnvironment(const QProcessEnvironment &current) {
    // Only the key is upper-cased, so name has to be passed in capitals.
    const auto setAlready = [&current](const QString &name) {
        for (const QString &key : current.keys())
            if (key.toUpper() == name && !current.value(key).isEmpty()) return true;
        return false;
    };
    QHash<QString, QString> add;
    if (!setAlready(QStringLiteral("PYTHONUTF8"))) add.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    if (!setAlready(QStringLiteral("PYTHONIOENCODING")))
        add.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return add;
}

} // namespace qh
