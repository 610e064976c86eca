#include "services/agent/runs/turn_stopped.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

TurnStopped::Contract &installed() {
    static TurnStopped::Contract c{
        [](const QString &key) { return qh::Contract::word(key); },
        [](const QString &status) { return qh::Contract::status(status).label; },
        [](const QString &tool) { return qh::Contract::isNamedSpend(tool); },
    };
    return c;
}

const QString kWhat = QStringLiteral("{what}");

} // namespace

void TurnStopped::setContract(Contract contract) { installed() = std::move(contract); }
const TurnStopped::Contract &TurnStopped::contract() { return installed(); }

QString TurnStopped::contractWord(const QString &key) {
    const auto &c = installed();
    return c.word ? c.word(key).trimmed() : QString();
}

QString TurnStopped::statusLabel(const QString &status) {
    const auto &c = installed();
    return c.status ? c.status(status).trimmed() : QString();
}

QString TurnStopped::word() {
    QString w = contractWord(QStringLiteral("turnStopped"));
    if (w.isEmpty()) w = statusLabel(QStringLiteral("stopped"));
    return w.isEmpty() ? QStringLiteral("Stopped") : w;
}

QString TurnStopped::stoppingWord() {
    const QString w = statusLabel(QStringLiteral("stopping"));
    return w.isEmpty() ? QStringLiteral("Stopping…") : w;
}

QString TurnStopped::stopFailedWord() {
    const QString w = contractWord(QStringLiteral("stopFailed"));
    return w.isEmpty() ? QStringLiteral("Couldn't stop it. Check your connection and try again.") : w;
}

QString TurnStopped::releasedStepWords() {
    QString label = statusLabel(QStringLiteral("stopped"));
    if (label.isEmpty()) label = QStringLiteral("Stopped");
    QString may = contractWord(QStringLiteral("mayStillFinish"));
    if (may.isEmpty()) may = QStringLiteral("It may still finish on its own.");
    return label + QStringLiteral(" · ") + may;
}

QString TurnStopped::madeThing(const QString &tool, const std::optional<Json> &input) {
    QString kinds;
    if (input) {
        QStringList parts;
        for (const char *key : {"kind", "type", "media_type", "mediaType"}) {
            parts << json::jsonText(*input, key);
        }
        kinds = parts.join(QLatin1Char(' '));
    }
    const QString text = (tool + QLatin1Char(' ') + kinds).toLower();
    static const EcmaRegex video(QStringLiteral("video|clip|animate|lipsync|talking"));
    static const EcmaRegex music(QStringLiteral("music|song|track|audio|voice|speech|sfx|sound"));
    static const EcmaRegex picture(QStringLiteral("(^|_)img|image|picture|photo|draw|paint|thumbnail|frame"));
    if (video.hasMatch(text)) return QStringLiteral("video");
    if (music.hasMatch(text)) return QStringLiteral("music");
    if (picture.hasMatch(text)) return QStringLiteral("picture");
    return QStringLiteral("work");
}

std::optional<QString> TurnStopped::stillArrivingOf(const QList<Step> &steps) {
    const auto &c = installed();
    if (!c.isNamedSpend) return std::nullopt;
    for (const Step &step : steps)
        if (c.isNamedSpend(step.tool)) return madeThing(step.tool, step.input);
    return std::nullopt;
}

QString TurnStopped::marker(const std::optional<QString> &what) {
    const QString thing = what.value_or(QString()).trimmed();
    const QString phrase = contractWord(QStringLiteral("stoppedStillArriving"));
    if (!thing.isEmpty() && phrase.contains(kWhat)) {
        QString filled = phrase;
        filled.replace(kWhat, thing);
        return QLatin1Char('_') + filled + QLatin1Char('_');
    }
    return QLatin1Char('_') + word() + QStringLiteral("._");
}

bool TurnStopped::endsWithMarker(const QString &reply) {
    qsizetype end = reply.size();
    while (end > 0 && reply.at(end - 1).isSpace()) --end;
    if (end == 0) return false;
    const QString text = reply.left(end);
    if (text.endsWith(QLatin1Char('_') + word() + QStringLiteral("._")) || text.endsWith(QStringLiteral("_Stopped._")))
        return true;
    const QString phrase = contractWord(QStringLiteral("stoppedStillArriving"));
    const qsizetype at = phrase.indexOf(kWhat);
    if (at < 0) return false;
    const QString head = phrase.left(at);
    const QString tail = phrase.mid(at + kWhat.size());
    const QString lastLine = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    return lastLine.startsWith(QLatin1Char('_') + head) && lastLine.endsWith(tail + QLatin1Char('_'));
}

} // namespace qh
