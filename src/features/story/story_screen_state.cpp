#include "features/story/story_screen_state.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QVariantMap>
#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"

namespace qh {

namespace cloud = platform::cloud;

StoryScreenState::StoryScreenState(QObject *parent) : QObject(parent) {}

StoryScreenState::~StoryScreenState() {
    if (_controller) _controller->dispose();
}

void StoryScreenState::setKind(const QString &kind) {
    if (_started || kind == _kind) return;
    _kind = kind == QLatin1String("scenario") ? kind : QStringLiteral("character");
    emit inputsChanged();
}

void StoryScreenState::setStoryId(const QString &id) {
    if (_started || id == _storyId) return;
    _storyId = id;
    emit inputsChanged();
}

void StoryScreenState::setConversationId(const QString &id) {
    if (_started || id == _conversationId) return;
    _conversationId = id;
    emit inputsChanged();
}

void StoryScreenState::setFresh(bool fresh) {
    if (_started || fresh == _fresh) return;
    _fresh = fresh;
    emit inputsChanged();
}

bool StoryScreenState::isOneSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

QString StoryScreenState::storyRoute() const {
    return QLatin1Char('/') + (isCharacter() ? QStringLiteral("character") : QStringLiteral("scenario")) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(_storyId));
}

QString StoryScreenState::hint() const {
    return _title.isEmpty() ? QStringLiteral("Say anything…") : QStringLiteral("Say anything to ") + _title + QStringLiteral("…");
}

void StoryScreenState::start() {
    if (_started) return;
    _started = true;
    // A thread id from a notification or the inbox is one segment too: it names a document.
    if (!isOneSegment(_storyId) || (!_conversationId.isEmpty() && !isOneSegment(_conversationId))) {
        _notFound = true;
        emit stateChanged();
        return;
    }
    const StoryKind kind = _kind == QLatin1String("scenario") ? StoryKind::Scenario : StoryKind::Character;
    _controller = new StoryController(_conversationId.isEmpty() ? std::nullopt : std::optional<QString>(_conversationId), _storyId,
                                      _fresh, kind, this);
    emit stateChanged();
    platform::fireAndForget(_loadEntity(), QStringLiteral("[story] entity"));
    _controller->start();
}

void StoryScreenState::openThreads() { platform::fireAndForget(_openThreads(), QStringLiteral("[story] threads")); }

void StoryScreenState::closeThreads() {
    if (!_threadsOpen) return;
    _threadsOpen = false;
    emit threadsChanged();
}

QCoro::Task<> StoryScreenState::_openThreads() {
    QPointer<StoryScreenState> self(this);
    const StoryKind kind = isCharacter() ? StoryKind::Character : StoryKind::Scenario;
    const QList<StoryThreadEntry> threads = co_await StoryService::threadsFor(kind, _storyId);
    if (!self) co_return;
    _threadRows = threadRowsOf(threads, _controller ? _controller->conversationId() : _conversationId);
    _threadsOpen = true;
    emit threadsChanged();
}

QVariantList StoryScreenState::threadRowsOf(const QList<StoryThreadEntry> &threads, const QString &openThreadId) {
    QVariantList rows;
    const QLocale c = QLocale::c();
    for (const StoryThreadEntry &t : threads) {
        QString subtitle;
        if (t.at) {
            const QDate d = QDateTime::fromMSecsSinceEpoch(t.at->millis()).toLocalTime().date();
            subtitle = c.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") + c.monthName(d.month(), QLocale::ShortFormat)
                       + QLatin1Char(' ') + QString::number(d.day());
        }
        rows.append(QVariantMap{{QStringLiteral("id"), t.id},
                                {QStringLiteral("title"), t.preview.isEmpty() ? QStringLiteral("Untitled") : t.preview},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("current"), t.id == openThreadId}});
    }
    return rows;
}

QCoro::Task<> StoryScreenState::_loadEntity() {
    QPointer<StoryScreenState> self(this);
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    const bool character = isCharacter();
    try {
        auto reading = db->collection(character ? QStringLiteral("characters") : QStringLiteral("scenarios")).doc(_storyId).get();
        const cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!self) co_return;
        if (!doc.exists()) co_return;
        _title = doc.data().value(character ? QStringLiteral("name") : QStringLiteral("title")).toString().trimmed();
        _picture = doc.data().value(QStringLiteral("picture")).toString();
        emit stateChanged();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] the story's card could not be read:" << e.what();
    }
}

void StoryScreenState::showSnack(const QString &text) {
    _snack = text;
    emit snackChanged();
}

// ---------------------------------------------------------------------------------- settings

QVariantList StoryScreenState::intensityChoices() {
    QVariantList out;
    for (const char *value : {"gentle", "honest", "unfiltered"}) {
        const QString v = QString::fromLatin1(value);
        QString label = v;
        label[0] = label[0].toUpper();
        out << QVariantMap{{QStringLiteral("value"), v}, {QStringLiteral("label"), label}, {QStringLiteral("line"), intensityLineOf(v)}};
    }
    return out;
}

QString StoryScreenState::intensityLineOf(const QString &value) {
    if (value == QLatin1String("gentle")) return QStringLiteral("Warm, hopeful, low pressure.");
    if (value == QLatin1String("unfiltered")) return QStringLiteral("No softening. Hard truths, dark turns.");
    return QStringLiteral("Real stakes. People say what they think.");
}

void StoryScreenState::setDraftLife(bool v) {
    if (v == _draftLife) return;
    _draftLife = v;
    emit settingsChanged();
}

void StoryScreenState::setDraftIntensity(const QString &v) {
    if (!StorySettings::isIntensity(v) || v == _draftIntensity) return;
    _draftIntensity = v;
    emit settingsChanged();
}

void StoryScreenState::setDraftDirection(const QString &v) {
    const QString cut = v.left(1200);
    if (cut == _draftDirection) return;
    _draftDirection = cut;
    emit settingsChanged();
}

void StoryScreenState::openSettings() { platform::fireAndForget(_openSettings(), QStringLiteral("[story] settings")); }
void StoryScreenState::saveSettings() { platform::fireAndForget(_saveSettings(), QStringLiteral("[story] settings")); }

void StoryScreenState::closeSettings() {
    if (!_settingsOpen) return;
    _settingsOpen = false;
    emit settingsChanged();
}

QCoro::Task<> StoryScreenState::_openSettings() {
    QPointer<StoryScreenState> self(this);
    QPointer<StoryController> c = _controller;
    if (!c) co_return;
    auto loading = c->loadSettings();
    co_await std::move(loading);
    if (!self || !c) co_return;
    const StorySettings s = c->settings();
    _draftLife = s.life;
    _draftIntensity = s.intensity;
    _draftDirection = s.direction;
    _settingsOpen = true;
    emit settingsChanged();
}

QCoro::Task<> StoryScreenState::_saveSettings() {
    QPointer<StoryScreenState> self(this);
    QPointer<StoryController> c = _controller;
    if (!_settingsOpen || !c) co_return;
    StorySettings next;
    next.life = _draftLife;
    next.intensity = _draftIntensity;
    next.direction = _draftDirection.trimmed();
    _settingsOpen = false;
    emit settingsChanged();
    auto updating = c->updateSettings(next);
    const bool saved = co_await std::move(updating);
    if (!self) co_return;
    if (!saved) showSnack(SaveFailed);
}

// ---------------------------------------------------------------------------------- composer

StoryScreenState::KeyDecision StoryScreenState::composerKey(int key, bool shift, bool composing, bool isRepeat, bool enabled,
                                                            const QString &text) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return {};
    if (shift || composing) return {};
    return KeyDecision{true, !isRepeat && canSend(enabled, text)};
}

// ---------------------------------------------------------------------------------- prose

QList<StoryScreenState::Span> StoryScreenState::proseSpans(const QString &text) {
    static const QRegularExpression token(QStringLiteral("(\\*{1,3})([^*\\n]+)\\1|(\"[^\"\\n]+\"|“[^”\\n]+”)"));
    QList<Span> spans;
    qsizetype at = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at) spans << Span{Span::Plain, text.mid(at, m.capturedStart() - at)};
        if (m.capturedLength(1) > 0) spans << Span{m.capturedLength(1) == 1 ? Span::Italic : Span::Bold, m.captured(2)};
        else spans << Span{Span::Speech, m.captured(0)};
        at = m.capturedEnd();
    }
    if (at >= text.size()) return spans;
    const QString tail = text.mid(at);
    const qsizetype lastLine = tail.lastIndexOf(QLatin1Char('\n')) + 1;
    const qsizetype star = tail.indexOf(QLatin1Char('*'), lastLine);
    if (star >= 0) {
        qsizetype end = star;
        while (end < tail.size() && tail.at(end) == QLatin1Char('*')) ++end;
        const QString open = tail.mid(end);
        if (!open.trimmed().isEmpty()) {
            if (star > 0) spans << Span{Span::Plain, tail.left(star)};
            spans << Span{end - star == 1 ? Span::Italic : Span::Bold, open};
            return spans;
        }
    }
    spans << Span{Span::Plain, tail};
    return spans;
}

QString StoryScreenState::proseHtml(const QString &text, bool live, const QColor &ink, const QColor &accent) {
    const QColor base = ink;
    auto rgba = [&](double alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(base.red()).arg(base.green()).arg(base.blue()).arg(alpha);
    };
    auto escaped = [](const QString &t) { return t.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")); };
    QString html = QStringLiteral("<span style=\"color:%1\">").arg(rgba(0.86));
    for (const Span &s : proseSpans(text)) {
        switch (s.style) {
        case Span::Plain: html += escaped(s.text); break;
        case Span::Speech: html += QStringLiteral("<span style=\"color:%1;font-weight:500\">%2</span>").arg(rgba(1), escaped(s.text)); break;
        case Span::Bold: html += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>").arg(rgba(1), escaped(s.text)); break;
        case Span::Italic: html += QStringLiteral("<span style=\"color:%1;font-style:italic\">%2</span>").arg(rgba(0.62), escaped(s.text)); break;
        }
    }
    if (live) html += QStringLiteral("<span style=\"color:%1\"> ▍</span>").arg(accent.name());
    html += QStringLiteral("</span>");
    return html;
}

} // namespace qh
