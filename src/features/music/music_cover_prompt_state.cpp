/*
 * Collects the reference pictures for a new cover and packs them with the prompt into one answer.
 * The portrait comes in through seedFromCurrentAvatar, which reads its address and passes it to
 * seedAvatarPortrait, while setReferences takes the edited list. answer compares that list with
 * the remembered portrait, generate turns the result into a map, and fromMap builds the same
 * answer from such a map.
 */
#include "features/music/music_cover_prompt_state.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include "base/api/home_controller_port.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

MusicCoverPromptState::MusicCoverPromptState(QString uploadScopeId, QString musicId, QString avatarId, QObject *parent)
    : QObject(parent), _avatarId(std::move(avatarId)) {
    _scopeId = !uploadScopeId.isEmpty() ? uploadScopeId : !musicId.isEmpty() ? musicId : QStringLiteral("track");
}

QString MusicCoverPromptState::infoLine() const {
    if (!_seededPortrait.isEmpty())
        return QStringLiteral("Your avatar is added by default \u2014 remove it above if you don't want it in the art.");
    return QStringLiteral("Added images steer the look of the cover.");
}

QCoro::Task<> MusicCoverPromptState::seedFromCurrentAvatar() {
    QPointer self(this);
    const auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
    // Without a home controller the dialog simply starts with no portrait.
    if (!home) co_return;
    try {
        auto reading = home->getCurrentAvatar(false);
        const std::optional<Json> avatar = co_await std::move(reading);
        // The dialog may have closed meanwhile.
        if (!self || !avatar) co_return;
        // Both spellings of the key are accepted, and the second is read only when the first gives
        // nothing.
        QString url = json::string(*avatar, "imageUrl");
        if (url.isEmpty()) url = json::string(*avatar, "image_url");
        seedAvatarPortrait(url.trimmed());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_cover] avatar portrait not read:" << e.what();
    }
}

void MusicCoverPromptState::seedAvatarPortrait(const QString &url) {
    if (!url.startsWith(QLatin1String("http"))) return;
    // Kept apart from the list, so that answer can tell a portrait taken out (false) from one
    // never offered (no value).
    _seededPortrait = url;
    if (!_references.contains(url)) _references.prepend(url);
    emit changed();
}

void MusicCoverPromptState::setReferences(const QStringList &urls) {
    // An equal list ends here, so handing back the same pictures emits no signal.
    if (urls == _references) return;
    _references = urls;
    emit changed();
}

MusicCoverPromptState::Answer MusicCoverPromptState::answer(const QString &promptText) const {
    Answer a;
    const QString prompt = promptText.trimmed();
    if (!prompt.isEmpty()) a.prompt = prompt;
    a.images = _references;
    // The person may have taken the portrait out again.
    if (!_seededPortrait.isEmpty()) a.includeAvatar = _references.contains(_seededPortrait);
    return a;
}

QVariantMap MusicCoverPromptState::generate(const QString &promptText) const {
    const Answer a = answer(promptText);
    QVariantMap map{{QStringLiteral("prompt"), a.prompt.value_or(QString())}, {QStringLiteral("images"), a.images}};
    // The key is left out when no portrait was offered, and fromMap tests for the key, so "not
    // offered" does not turn into false.
    if (a.includeAvatar) map.insert(QStringLiteral("includeAvatar"), *a.includeAvatar);
    return map;
}

MusicCoverPromptState::Answer MusicCoverPromptState::fromMap(const QVariantMap &map) {
    Answer a;
    const QString prompt = map.value(QStringLiteral("prompt")).toString().trimmed();
    if (!prompt.isEmpty()) a.prompt = prompt;
    a.images = map.value(QStringLiteral("images")).toStringList();
    if (map.contains(QStringLiteral("includeAvatar"))) a.includeAvatar = map.value(QStringLiteral("includeAvatar")).toBool();
    return a;
}

} // namespace qh
