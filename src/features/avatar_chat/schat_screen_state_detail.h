#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "core/entry_date.h"
#include "core/chat/chat_model.h"
#include "platform/json.h"

// What the screen state's sources share; defined in schat_screen_state.cpp.
namespace qh::schat_detail {

std::optional<EntryDate> parsedTime(const std::optional<QString> &time);
QString nowIso();
bool inForeground();
void sortByTime(QList<chat_model::Message> &messages);
QList<Json> historyOf(const QList<chat_model::Message> &messages);

} // namespace qh::schat_detail
