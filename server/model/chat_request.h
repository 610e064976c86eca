#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::server {

// The streamed Chat Completions request the proxy sends for one inference call of the app.
class ChatRequest {
public:
    // The model of the call: the one the app names (unless "auto"), else the configured one;
    // empty when neither names one.
    static QString modelFor(const Json &call, const QString &configured);

    // The provider's body: the transcript without the app's own marker keys, the tools, the
    // sampling settings, streaming with usage in the last chunk.
    static Json body(Json call, const QString &model);

    // Whether the call's body has the one thing the proxy needs: a list of messages.
    static bool isValidCall(const Json &call);
};

} // namespace qh::server
