#pragma once
#include <QString>

namespace qh::editor_handoffs {

// What the person is told when the editor window did not open.
QString editorWindowWaitReply(const QString &editor);
// A window that failed to open leaves the job waiting for the person only in a chat turn, for
// an existing document the editor could not show.
bool editorWindowWaitsForPerson(bool inRun, const QString &docId, const QString &failureCode, bool newDocument);
// open_editor's time-out wording: worth one more try.
bool shouldRetryEditorOpen(const QString &error);
// "story", "presentation", "carousel" or "poster" for a new document.
QString imagePresetForHandoff(const QString &aspect, const QString &message);
// The title a new document's message gives ("… named \"Q3 plan\" with …"), "" when none.
QString titleNamedIn(const QString &message);
// Lower-case hex SHA-256 of editor:avatar:message, so a repeated hand-off finds its document.
QString creationKey(const QString &editor, const QString &avatarId, const QString &message);

} // namespace qh::editor_handoffs
