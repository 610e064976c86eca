#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <qcorotask.h>
#include "platform/net/request.h"
#include "platform/net/response.h"

namespace qh::platform::net {

struct DownloadOptions {
    // Longest wait for the response head (connecting included); zero means none.
    std::chrono::microseconds connectTimeout = std::chrono::seconds(30);
    // Longest silence while the body arrives; zero means none.
    std::chrono::microseconds receiveTimeout = std::chrono::seconds(30);
    // Called after each piece is written: bytes so far, and the announced total or -1.
    std::function<void(qint64 received, qint64 total)> progress;
};

// Streams a 2xx body into filePath (parent folders made as needed). The file appears whole
// or not at all: it is written through QSaveFile and committed only when the body arrived
// completely. Any other status leaves the file alone and keeps up to 64 KiB of the body in
// Response::body. Request::timeout, when set, limits the whole transfer.
QCoro::Task<Response> download(Request request, QString filePath, DownloadOptions options = {});

} // namespace qh::platform::net
