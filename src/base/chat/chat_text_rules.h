#pragma once
#include <QString>

// Text rules of the chat drawer.
namespace qh {

// False when a suggested follow-up chip's text touches sexual content, self-harm, violence,
// drugs or slurs; the drawer shows only safe chips.
bool isSafeChipText(const QString &text);

// For a "You asked me: …\nMy answer: …" message, the answer the person actually gave;
// any other text, or one without an answer, comes back unchanged.
QString spokenText(const QString &text);

} // namespace qh
