/*
 * Decides which round face and badge stand for a card or an avatar. For a card, ids are gathered
 * from the run, the stored context and the card itself, then tried in order: a resolved avatar, a
 * stored avatar name, an agent kind, and finally Me. A lone avatar takes a shorter path through
 * the same lookup helper. Nothing is cached, so a look reflects the directory at the moment of the
 * call and must be computed again once the directory changes.
 */
#include "features/loops/today/activity/face_look.h"

#include <QTextBoundaryFinder>
#include "features/loops/board/assignee_directory.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString faceCaseName(FaceCase c) {
    switch (c) {
    case FaceCase::avatar: return QStringLiteral("avatar");
    case FaceCase::me: return QStringLiteral("me");
    case FaceCase::kind: return QStringLiteral("kind");
    case FaceCase::letter: return QStringLiteral("letter");
    }
    return {};
}

// An id that resolves to an agent or to Me counts as no avatar, as does any id without a
// directory. FaceLook::of relies on this both to find avatars and to pass over them when choosing
// the agent.
std::optional<Assignee> faceAvatarNamed(const AssigneeDirectory *directory, const QString &id) {
    if (!directory || id.isEmpty()) return std::nullopt;
    std::optional<Assignee> a = directory->find(id);
    if (a && a->kind == AssigneeKind::avatar) return a;
    return std::nullopt;
}

QString faceText(const Json &map, const char *key) { return json::string(map, key).trimmed(); }

} // namespace

QString FaceLook::letter() const {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps an emoji or a letter with a combining accent whole,
    // where taking one QChar could split it. Upper-casing may lengthen the result: "ß" becomes
    // "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, t);
    const qsizetype end = graphemes.toNextBoundary();
    return t.left(end > 0 ? end : 1).toUpper();
}

QVariantMap FaceLook::toMap() const {
    // A missing glyph turns into an empty string, and the letter is filled in for each case, not
    // just the letter one.
    return {{QStringLiteral("case"), faceCaseName(faceCase)}, {QStringLiteral("image"), image},
            {QStringLiteral("name"), name},            {QStringLiteral("icon"), icon},
            {QStringLiteral("glyph"), glyph.value_or(QString())}, {QStringLiteral("letter"), letter()}};
}

QString FaceLook::kindGlyph(const QString &agentId) {
    const QString id = AssigneeDirectory::canonicalAgentId(agentId).toLower();
    if (id == QLatin1String("video")) return QStringLiteral("movie");
    if (id == QLatin1String("image")) return QStringLiteral("image");
    if (id == QLatin1String("music")) return QStringLiteral("music_note");
    if (id == QLatin1String("board")) return QStringLiteral("dashboard");
    return QStringLiteral("chat_bubble_outline");
}

FaceLook FaceLook::of(const Loop &card, const AssigneeDirectory *directory) {
    const Json context = card.displayContext();
    // A run that is absent or not an object becomes an empty object, so the lookups below need no
    // further checks.
    const Json run = card.run && card.run->is_object() ? *card.run : Json::object();

    QStringList agents;
    // The order sets precedence: the run's agent, then the sender, then the assignee. With run
    // agent "video", a blank sender and assignee "__me__", the list is just "video".
    for (const QString &raw : {json::string(run, "agent_id"), json::string(context, "sender_agent_id"), card.assignee.value_or(QString())}) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && id != QLatin1String("__me__")) agents << id;
    }
    QStringList named;  // the avatars the card itself names
    if (const QString own = card.avatarId.value_or(QString()).trimmed(); !own.isEmpty()) named << own;
    const Json avatars = json::valueOf(context, "avatars");
    if (avatars.is_array())
        for (const Json &entry : avatars)
            if (entry.is_object())
                if (const QString id = faceText(entry, "id"); !id.isEmpty()) named << id;

    std::optional<Assignee> avatar;
    // Avatars named by the card win, but the agent ids are searched too, since an assignee or
    // sender can itself be an avatar.
    for (const QString &id : named + agents)
        if ((avatar = faceAvatarNamed(directory, id))) break;

    QString agent;
    // Takes the first id that is not an avatar, so a card may show an avatar's face with the badge
    // of the agent behind it.
    for (const QString &id : agents)
        if (!faceAvatarNamed(directory, id)) {
            agent = id;
            break;
        }
    // A run driven over MCP with no agent id still counts as agent work, which keeps the card from
    // falling through to Me.
    if (agent.isEmpty() && json::string(run, "driver") == QLatin1String("mcp")) agent = QStringLiteral("chat");
    const std::optional<QString> badge = agent.isEmpty() ? std::nullopt : std::optional<QString>(kindGlyph(agent));
    const QString person = QString::fromLatin1(personIcon);

    if (avatar) {
        const QString picture = avatar->imageUrl.value_or(QString()).trimmed();
        return {picture.isEmpty() ? FaceCase::letter : FaceCase::avatar, picture, avatar->name, person, badge};
    }
    // The stored context keeps each named avatar with its name; the first name stands for them.
    QString avatarName;
    if (avatars.is_array())
        for (const Json &entry : avatars)
            if (entry.is_object() && avatarName.isEmpty()) avatarName = faceText(entry, "name");
    // Until the directory has loaded, an unresolved avatar may still turn up, so a letter holds
    // its place, "?" if no name is stored. Once loaded, an id that stays unresolved and nameless
    // falls through: with agent "video" the face becomes the movie glyph.
    if (!named.isEmpty() && directory && !directory->loaded()) return {FaceCase::letter, {}, avatarName, person, badge};
    if (!avatarName.isEmpty()) return {FaceCase::letter, {}, avatarName, person, badge};
    if (!agent.isEmpty()) {
        QString name;
        if (directory)
            if (const std::optional<Assignee> known = directory->find(agent)) name = known->name;
        // The glyph is already the face here, so no badge is added.
        return {FaceCase::kind, {}, name, kindGlyph(agent), std::nullopt};
    }
    return {FaceCase::me, directory ? directory->mePhoto().trimmed() : QString(), QStringLiteral("Me"), person, std::nullopt};
}

FaceLook FaceLook::forAvatar(const QString &avatarId, const QString &name, const QString &sourceAgent,
                             const AssigneeDirectory *directory) {
    const std::optional<Assignee> a = faceAvatarNamed(directory, avatarId.trimmed());
    const std::optional<QString> badge =
        sourceAgent.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(kindGlyph(sourceAgent));
    // The directory's name replaces the one passed in whenever the id resolves.
    const QString shown = a ? a->name : name.trimmed();
    const QString picture = a ? a->imageUrl.value_or(QString()).trimmed() : QString();
    const QString person = QString::fromLatin1(personIcon);
    if (!picture.isEmpty()) return {FaceCase::avatar, picture, shown, person, badge};
    if (!shown.isEmpty()) return {FaceCase::letter, {}, shown, person, badge};
    // With neither picture nor name, the badge moves up to be the icon: source "music" gives a
    // music note face without a badge. Without a source agent, the image agent's glyph is used.
    return {FaceCase::kind, {}, {}, badge.value_or(kindGlyph(QStringLiteral("image"))), std::nullopt};
}

} // namespace qh
