#pragma once
#include <QString>
#include <optional>

#include "platform/json.h"

// Runs a Node script once with JSON on stdin and reads its JSON answer from stdout (the
// oracle of the ECMAScript patterns). None, with why set, when node is missing or fails.
std::optional<qh::Json> runNodeScript(const char *script, const qh::Json &input, QString *why);
