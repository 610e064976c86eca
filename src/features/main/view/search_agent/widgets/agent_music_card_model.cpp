/*
 * Feeds a song card's attachment and its two progress flags into the card state, and steps through
 * and saves the takes. Each setter ends in rebuild(), which builds the whole input anew and
 * signals the view. Stepping changes only the chosen take and leaves the input alone.
 */
#include "features/main/view/search_agent/widgets/agent_music_card_model.h"

#include <QJsonDocument>
#include "features/main/view/search_agent/widgets/media_bubble.h"
#include "features/main/view/search_agent/widgets/media_saver.h"
#include "features/main/view/search_agent/widgets/thread_notice.h"

namespace qh {

void AgentMusicCardModel::setAttachment(const QVariantMap &attachment) {
    _attachment = attachment;
    rebuild();
}

void AgentMusicCardModel::setGenerating(bool g) {
    if (_generating == g) return;
    _generating = g;
    rebuild();
}

void AgentMusicCardModel::setRegenerating(bool r) {
    if (_regenerating == r) return;
    _regenerating = r;
    rebuild();
}

void AgentMusicCardModel::rebuild() {
    // The map is turned into Json by way of text; a result that is not an object is replaced by an
    // empty one, so musicInputOf() is given an object each time. The flags are set afterwards
    // because they come from the setters.
    const Json a = parseJson(QJsonDocument::fromVariant(_attachment).toJson(QJsonDocument::Compact));
    AgentMusicCardInput in = MediaBubble::musicInputOf(a.is_object() ? a : Json::object());
    in.generating = _generating;
    in.regenerating = _regenerating;
    _state.setInput(in);
    emit changed();
}

QString AgentMusicCardModel::cover() const {
    // A cover found for the state's current position wins; without one the song's single cover
    // address is used.
    if (const auto c = _state.at(_state.input().covers)) return *c;
    return _state.input().coverUrl;
}

QString AgentMusicCardModel::stageText() const {
    if (!busy()) return {};
    return _state.takes().isEmpty() ? QStringLiteral("Composing your track\u2026") : QStringLiteral("Composing another take\u2026");
}

void AgentMusicCardModel::show(int delta) {
    const int next = _state.index() + delta;
    // Steps past either end are ignored without a signal: with 3 takes and index 2, a delta of 1
    // gives 3 and returns. With no takes every step returns here.
    if (next < 0 || next >= _state.takes().size()) return;
    _state.choose(next);
    emit changed();
}

void AgentMusicCardModel::download() {
    const QString u = url();
    // The prefix admits both http and https. An empty address, as before the first take is ready,
    // gets the notice instead of a save.
    if (!u.startsWith(QLatin1String("http"))) {
        ThreadNotice::show(QStringLiteral("This song is still being made. Try again in a moment."), {}, true);
        return;
    }
    const QString t = _state.input().title.trimmed();
    MediaSaver::save(this, QStringLiteral("audio"), t.isEmpty() ? QStringLiteral("Generated track") : t, u);
}

} // namespace qh
