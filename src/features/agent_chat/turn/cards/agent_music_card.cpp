/*
 * Works out which take of a song is shown and what is known about it, from two sources: the card's
 * input and an optional live context that is newer than it. Lists are read through strings() or
 * durations(), which prefer the live context; index() then picks the position, and at() reads any
 * parallel list at that position. Published ids have a local override, written by setPublished()
 * and dropped when the input's ids change.
 */
#include "features/agent_chat/turn/cards/agent_music_card.h"

#include <cmath>
#include "platform/text/ecma_regex.h"

namespace qh {

void AgentMusicCardState::setInput(const AgentMusicCardInput &input) {
    // The override stands only until the thread reports a different list of ids; from then on the
    // input is believed again.
    if (input.publishedIds != _in.publishedIds) _publishedOverride.reset();
    if (_live) {
        // The live context goes once the input has at least as many takes. With 3 live takes, an
        // input of 2 keeps it and an input of 3 drops it; without a takes array it stays.
        const Json *liveTakes = _live->is_object() && _live->contains("takes") ? &(*_live)["takes"] : nullptr;
        if (liveTakes && liveTakes->is_array() && qsizetype(input.takes.size()) >= qsizetype(liveTakes->size())) _live.reset();
    }
    _in = input;
}

QStringList AgentMusicCardState::strings(const QString &key, const QStringList &fallback) const {
    if (_live && _live->is_object()) {
        const auto it = _live->find(key.toStdString());
        if (it != _live->end() && it->is_array()) {
            QStringList out;
            // An entry that isn't a string becomes an empty one instead of being skipped, so
            // position i still belongs to take i.
            for (const Json &v : *it) out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
            return out;
        }
    }
    return fallback;
}

QList<qint64> AgentMusicCardState::durations() const {
    if (!_live || !_live->is_object()) return _in.durations;
    const auto it = _live->find("durations");
    if (it == _live->end() || !it->is_array()) return _in.durations;
    QList<qint64> out;
    // Fractions are cut, so 12.9 gives 12, and anything that isn't a finite number gives 0, which
    // keeps the list in step with the takes.
    for (const Json &v : *it)
        out << (v.is_number() && std::isfinite(v.get<double>()) ? qint64(std::trunc(v.get<double>())) : qint64(0));
    return out;
}

int AgentMusicCardState::index() const {
    // A choice made on the card wins over the live takeIndex, and that over the input's.
    int i = _in.takeIndex;
    if (_chosenIndex) i = *_chosenIndex;
    else if (_live && _live->is_object() && _live->contains("takeIndex") && (*_live)["takeIndex"].is_number_integer())
        i = (*_live)["takeIndex"].get<int>();
    const qsizetype n = takes().size();
    if (n == 0) return 0;
    // The list may have shrunk since the index was set: index 5 with 3 takes shows 2, and -1 shows
    // 0.
    return int(std::clamp<qsizetype>(i, 0, n - 1));
}

std::optional<QString> AgentMusicCardState::at(const QStringList &list) const {
    const int i = index();
    // The parallel lists can be shorter than the takes, and a blank entry counts as missing, so
    // callers move on to their fallback.
    if (i < list.size() && !list[i].trimmed().isEmpty()) return list[i];
    return std::nullopt;
}

std::optional<QString> AgentMusicCardState::shownMusicId() const {
    if (auto id = at(strings(QStringLiteral("musicIds"), _in.musicIds))) return id;
    // The single id belongs to the first take only; giving it to a later one would name the wrong
    // song.
    if (index() == 0 && !_in.musicId.isEmpty()) return _in.musicId;
    return std::nullopt;
}

std::optional<QString> AgentMusicCardState::shownExecId() const {
    if (auto id = at(strings(QStringLiteral("executionIds"), _in.executionIds))) return id;
    if (!_in.executionId.isEmpty()) return _in.executionId;
    return std::nullopt;
}

// Ids count tracks from 1 and the result counts from 0: an id ending in "_track_2" gives 1.
// Without such an ending the shown index is used.
int AgentMusicCardState::trackIndexInGeneration() const {
    static const platform::text::EcmaRegex track(QStringLiteral("_track_(\\d+)$"));
    if (const auto id = shownMusicId()) {
        const auto m = track.match(*id);
        if (m.hasMatch()) return m.captured(1).toInt() - 1;
    }
    return index();
}

QString AgentMusicCardState::url() const {
    const QStringList t = takes();
    return t.isEmpty() ? QString() : t[index()];
}

QString AgentMusicCardState::shownTitle() const {
    if (auto t = at(strings(QStringLiteral("titles"), _in.titles))) return *t;
    const QString title = _in.title.trimmed();
    return title.isEmpty() ? QStringLiteral("Generated track") : title;
}

QString AgentMusicCardState::takeChip() const {
    const qsizetype n = takes().size();
    return n >= 2 ? QStringLiteral("%1 / %2").arg(index() + 1).arg(n) : QString();
}

QStringList AgentMusicCardState::publishedSet() const {
    if (_publishedOverride) return *_publishedOverride;
    QStringList set;
    for (const QString &id : _in.publishedIds)
        if (!set.contains(id)) set << id;
    return set;
}

bool AgentMusicCardState::published() const {
    const QStringList set = publishedSet();
    // The older flag counts only when neither list has an id. With input ids ["a"] and an override
    // emptied by unpublishing, the code goes on below and answers false.
    if (set.isEmpty() && _in.publishedIds.isEmpty()) return _in.published && index() == 0;
    const auto id = shownMusicId();
    return id && set.contains(*id);
}

QCoro::Task<> AgentMusicCardState::setPublished(bool publish, Hooks hooks, std::function<bool()> alive) {
    // Returns before the guard below exists, so a refused second call can't clear the flag of the
    // one still running.
    if (_publishing) co_return;
    _publishing = true;
    // Lowers the flag on every way out, a thrown error included, but touches the state only while
    // the card lives. resolveTrack and setTrackPublished must be set; the other two hooks may be
    // empty.
    struct Clear {
        AgentMusicCardState *self;
        std::function<bool()> &alive;
        ~Clear() {
            if (alive()) self->_publishing = false;
        }
    } clear{this, alive};

    auto resolving = hooks.resolveTrack(shownExecId().value_or(QString()), shownMusicId().value_or(QString()),
                                        trackIndexInGeneration());
    const std::optional<AgentMusicTrack> track = co_await std::move(resolving);
    if (!alive()) co_return;
    if (!track) {
        if (hooks.notice) hooks.notice(stillSaving());
        co_return;
    }
    auto changing = hooks.setTrackPublished(*track, publish);
    const bool changed = co_await std::move(changing);
    // A cancelled dialog or a failed call leaves the take as it was: record nothing.
    if (!changed || !alive()) co_return;
    const QString id = shownMusicId().value_or(track->musicId);
    if (id.isEmpty()) co_return;
    QStringList set = publishedSet();
    if (publish && !set.contains(id)) set << id;
    if (!publish) set.removeAll(id);
    // Stored before the thread is told, so published() already gives the new answer while the
    // recording is awaited.
    _publishedOverride = set;
    if (hooks.onPublishedChanged) {
        auto recording = hooks.onPublishedChanged(set);
        co_await std::move(recording);
    }
}

} // namespace qh
