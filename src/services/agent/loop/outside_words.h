#pragma once
#include <QSet>
#include <QString>
#include "platform/json.h"

namespace qh {

// Tool names whose results always carry words from outside the person: the contract's taint
// tools plus the local table's own readers of the outside world. Built once.
const QSet<QString> &kOutsideWordTools();

// True when a tool's result carries words from outside the person (web pages, other people's
// messages, fetched files), by the tool's name or by the result's own flag.
bool bringsOutsideWords(const QString &toolName, const Json &result);

} // namespace qh
