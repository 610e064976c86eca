#pragma once
#include <QString>

namespace qh {

// Human words for a step title: a tool-like name becomes its tool words, any other title is
// shown as it is (trimmed).
QString stepWords(const QString &title);
// Human words for a tool name ("Searching the web"); unknown names are spelled out.
QString toolWords(const QString &name);

} // namespace qh
