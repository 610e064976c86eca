/*
 * Drives the coding agent card from CodexRuntime, keeping a copy of the runtime's state, installed
 * size and version that _refresh() replaces together. A refresh runs on construction, on a change
 * the runtime reports, and after a toggle or retry has ended. While an install runs,
 * progressSink() feeds its text into the card. The static functions turn plain values into wording
 * and touch no members. The coroutines hold a QPointer because the card can be destroyed while
 * they wait.
 */
#include "features/agent_chat/settings/coding_agent_card_state.h"

#include <QPointer>
#include <cmath>
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace {
constexpr auto Tag = "[coding-agent-card]";
}

CodingAgentCardState::CodingAgentCardState(QObject *parent) : QObject(parent) {
    // The listener captures a QPointer rather than this, so a call that comes after the card is
    // gone does nothing.
    QPointer<CodingAgentCardState> self(this);
    _changes = CodexRuntime::instance().listenChanges([self] {
        if (self) platform::fireAndForget(self->_refresh(), QString::fromLatin1(Tag));
    });
    platform::fireAndForget(_refresh(), QString::fromLatin1(Tag));
}

QString CodingAgentCardState::stateName() const {
    switch (_state) {
    case CodingAgentState::Off: return QStringLiteral("off");
    case CodingAgentState::NotInstalled: return QStringLiteral("notInstalled");
    case CodingAgentState::Installing: return QStringLiteral("installing");
    case CodingAgentState::Ready: return QStringLiteral("ready");
    case CodingAgentState::Failed: return QStringLiteral("failed");
    }
    return {};
}

// An ordinary failure leaves the switch on, since retry() may still succeed. With kNotDownloadable
// as the last error it shows off, so that switching it on again runs setEnabled(true) anew.
bool CodingAgentCardState::switchOnFor(CodingAgentState state, const std::optional<QString> &lastError) {
    if (state == CodingAgentState::Off) return false;
    return !(state == CodingAgentState::Failed && lastError == CodexRuntime::kNotDownloadable);
}

QString CodingAgentCardState::subtitleOf(CodingAgentState state, const QString &model, bool downloads) {
    switch (state) {
    case CodingAgentState::Off:
        // Without a package source nothing is downloaded: the program on PATH is used.
        if (!downloads) return QStringLiteral("Off. Turning it on uses the \"codex\" program installed on this computer.");
        return QStringLiteral("Off. Turning it on downloads about 130 MB once, and uses about 350 MB of disk.");
    case CodingAgentState::NotInstalled: return QStringLiteral("On — not downloaded yet.");
    case CodingAgentState::Installing: return QStringLiteral("Setting it up…");
    case CodingAgentState::Ready: return QStringLiteral("On, using ") + model + QStringLiteral(".");
    case CodingAgentState::Failed: return QStringLiteral("Could not finish setting it up.");
    }
    return {};
}

QString CodingAgentCardState::sizeOf(qint64 bytes) {
    if (bytes == 0) return {};
    // 1572864 bytes are 1.5 MB and give "2 MB on disk"; a size above zero but under half a
    // megabyte gives "0 MB on disk".
    return QString::number(static_cast<qint64>(std::round(double(bytes) / 1048576.0))) + QStringLiteral(" MB on disk");
}

// 367001600 bytes and version "1.2" give "Ready · version 1.2 · 350 MB on disk". For 0 bytes the
// size is left out together with its separator.
QString CodingAgentCardState::readyLineOf(qint64 bytes, const std::optional<QString> &version) {
    const QString size = sizeOf(bytes);
    const QString ready = version ? QStringLiteral("Ready · version ") + *version : QStringLiteral("Ready");
    return ready + (size.isEmpty() ? QString() : QStringLiteral(" · ") + size);
}

CodexRuntime::Progress CodingAgentCardState::progressSink() {
    QPointer<CodingAgentCardState> self(this);
    return [self](const QString &text) {
        if (!self) return;
        // Progress only comes while installing; a refresh that began before the install and
        // answered during it must not leave the card saying otherwise.
        self->_state = CodingAgentState::Installing;
        self->_progress = text;
        emit self->changed();
    };
}

QCoro::Task<> CodingAgentCardState::_refresh() {
    QPointer<CodingAgentCardState> self(this);
    auto asking = CodexRuntime::instance().state();
    const CodingAgentState state = co_await std::move(asking);
    qint64 bytes = 0;
    std::optional<QString> version;
    // Size and version are asked for only when ready; in the other states the defaults wipe what
    // an earlier refresh stored.
    if (state == CodingAgentState::Ready) {
        auto measuring = CodexRuntime::instance().installedBytes();
        bytes = co_await std::move(measuring);
        auto asking = CodexRuntime::instance().installedVersion();
        version = co_await std::move(asking);
    }
    // The fields are set together after the last wait, so changed() does not announce a new state
    // beside an old size.
    if (!self) co_return;
    self->_state = state;
    self->_installedBytes = bytes;
    self->_version = version;
    emit self->changed();
}

void CodingAgentCardState::toggle(bool on) {
    // _toggle() sets Installing before its first wait, so a second flick of the switch is ignored
    // while the install runs.
    if (_state == CodingAgentState::Installing) return;
    platform::fireAndForget(_toggle(on), QString::fromLatin1(Tag));
}

void CodingAgentCardState::retry() { platform::fireAndForget(_retry(), QString::fromLatin1(Tag)); }

QCoro::Task<> CodingAgentCardState::_toggle(bool on) {
    QPointer<CodingAgentCardState> self(this);
    // Shown before the runtime has answered; the refresh at the end replaces it with the state the
    // runtime reports.
    _state = on ? CodingAgentState::Installing : CodingAgentState::Off;
    _progress = on ? std::optional(QStringLiteral("Starting…")) : std::nullopt;
    emit changed();
    auto switching = CodexRuntime::instance().setEnabled(on, progressSink());
    co_await std::move(switching);
    if (!self) co_return;
    // With the text cleared, progressText() falls back to "Working…" should the refresh still find
    // an install under way.
    self->_progress.reset();
    auto refreshing = self->_refresh();
    co_await std::move(refreshing);
}

QCoro::Task<> CodingAgentCardState::_retry() {
    QPointer<CodingAgentCardState> self(this);
    // The state is left alone here; the first progress text moves it to Installing through
    // progressSink().
    _progress = QStringLiteral("Starting…");
    emit changed();
    auto installing = CodexRuntime::instance().install(progressSink());
    co_await std::move(installing);
    if (!self) co_return;
    self->_progress.reset();
    auto refreshing = self->_refresh();
    co_await std::move(refreshing);
}

QString CodingAgentCardState::failureOf(const std::optional<QString> &installError) {
    // An absent error also differs from kNotDownloadable, so it gets this general text too.
    if (installError != CodexRuntime::kNotDownloadable)
        return QStringLiteral("The download did not finish. Check your connection and try again — nothing was left behind.");
    const QString &why = CodexRuntime::kNotDownloadable;
    // Makes a sentence of the runtime's phrase: "nothing to fetch" would become "Nothing to
    // fetch."
    return why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

} // namespace qh
