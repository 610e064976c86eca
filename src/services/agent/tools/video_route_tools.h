#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include "services/agent/tools/local_tool.h"

namespace qh {

// The six tools that make a video without an editor window, in their order: video_project,
// video_make_shots, video_make_sound, video_review (website tools) and video_wait,
// video_render (driven on this computer, where the video is made). Built on first use.
const QList<LocalTool> &kVideoRouteTools();

// The description, "\n\nTool-specific guidance:\n", then the guidance lines joined by "\n".
QString _withGuidance(const QString &description, const QStringList &guidance);

// "__website__" with a copy of the arguments plus `_tool` = tool.
LocalToolRoute _website(const QString &tool);
// "__video_driver__" with a copy of the arguments plus `_tool` = tool.
LocalToolRoute _here(const QString &tool);

} // namespace qh
