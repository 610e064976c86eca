#pragma once
#include <QString>

namespace qh {

// The key naming the browser window an editor open wants: the document's own window when a
// document is named, a new document's window within its activity card, else the thread's.
QString editorWindowIdentity(const QString &editor, const QString &docId, const QString &uid,
                             const QString &activityId, const QString &conversationId, const QString &creationKey,
                             bool newDocument);

// Whether a tab at tabUrl shows the document that the wanted editor URL names. Not symmetric:
// the wanted URL's query decides which keys must match.
bool sameEditorDocument(const QString &wantedUrl, const QString &tabUrl);

// The name a new image document is created under, so that a retried creation names the same
// document: "d" and the first 16 hex digits of the SHA-1 of identity|preset|title.
QString editorCreationMint(const QString &identity, const QString &preset, const QString &title);

} // namespace qh
