/*
 * Lets a repeated read be answered from a kept note instead of running again. noteRead stores a
 * fingerprint per read key, folded adds the notes, and answerFromNote needs both under the same
 * key. It then takes the fingerprint afresh and answers only if it equals the stored one.
 */
#include "services/agent/tools/reads_of_this_turn.h"
#include "platform/json_fields.h"
#include "services/agent/tools/read_key.h"

#include <QDateTime>
#include <QFileInfo>

#include "platform/text/text_forms.h"

namespace qh {

ReadsOfThisTurn::ReadsOfThisTurn(const QHash<QString, QString> &folded, Stamp stamp)
    : _notes(folded), _stamp(stamp ? std::move(stamp) : Stamp(&ReadsOfThisTurn::_sizeAndTime)) {}

void ReadsOfThisTurn::folded(const QHash<QString, QString> &notes) {
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) _notes.insert(it.key(), it.value());
}

// One key form with the ledger's read notes, or a note would never match its read.
QString ReadsOfThisTurn::readKey(const Json &arguments) { return qh::readKey(arguments); }

QString ReadsOfThisTurn::_sizeAndTime(const QString &path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.exists()) return {};
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return {};
    return QString::number(info.size()) + QLatin1Char('|') + QString::number(modified.toMSecsSinceEpoch());
}

void ReadsOfThisTurn::noteRead(const QString &tool, const Json &arguments, const Json &result) {
    if (tool != QLatin1String("read")) return;
    // An answer from a note is not a fresh read.
    if (json::isFalse(result, "success") || json::isFalse(result, "ok") || json::isTrue(result, "already_read")) return;
    // The stamp gets the path as sent, not the lower-cased key, since file names can be
    // case-sensitive. A later read with the same key replaces the older fingerprint.
    _fingerprints.insert(readKey(arguments), _stamp(json::text(arguments, "path")));
}

std::optional<Json> ReadsOfThisTurn::answerFromNote(const QString &tool, const Json &arguments) const {
    if (tool != QLatin1String("read")) return std::nullopt;
    const QString key = readKey(arguments);
    const auto note = _notes.constFind(key);
    const QString was = _fingerprints.value(key);
    // value() gives empty text for a key never read, so an unread file and one that could not be
    // examined both end here, and the read runs.
    if (note == _notes.cend() || was.isEmpty()) return std::nullopt;
    const QString path = json::text(arguments, "path");
    // A file deleted since then gives an empty default stamp, which cannot equal the non-empty
    // stored one.
    if (_stamp(path) != was) return std::nullopt;
    return Json{{"success", true},
                {"already_read", true},
                {"path", toStd(path)},
                {"note", toStd(*note)},
                {"message", "Not read again: you read this earlier in this turn and the file has not changed since. "
                            "What was kept of it is in \"note\". If you need more, read only the part you need "
                            "(offset and max_lines) or search it, and write down what you need from it before you "
                            "read anything else."}};
}

} // namespace qh
