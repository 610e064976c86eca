#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/story/story_service.h"

namespace qh {

// The person-facing side of changing a character or scene: the real-people question and the
// toasts around the story service's visibility and edit calls. `screen` is the calling view's
// object; once it is gone no dialog opens.
namespace story_edit {

// "A", "A and B", "A, B and C".
QString joinNames(const QStringList &names);
// The title and text of the real-people question; `editing` for a saved edit, else publishing.
QString confirmTitle(const QStringList &names);
QString confirmText(const QStringList &names, bool editing);

// Asks whether to go ahead although the text names real people; true only for the go-ahead.
QCoro::Task<bool> confirmPeople(QStringList names, bool editing = false);

// Sets who can play it. The visibility now in force, or none when the change failed (the
// person has been told why, except when a declined publish could not be made private either).
QCoro::Task<std::optional<bool>> applyStoryVisibility(QPointer<QObject> screen, StoryKind kind, QString id, bool isPublic);

// Runs `save` (given confirm-people) and, when the server finds real people, asks and runs it
// once more with confirmation. True when the edit was saved; refusals end in a toast; other
// failures reach the caller.
QCoro::Task<bool> saveStoryEdit(QPointer<QObject> screen, std::function<QCoro::Task<bool>(bool)> save);

// A yes-or-no dialog of these flows: closes with true only for the confirming button.
QCoro::Task<bool> ask(QString title, QString text, QString cancelText, QString confirmText, bool destructive);

} // namespace story_edit
} // namespace qh
