#include "platform/async/fire_and_forget.h"

#include <QDebug>
#include <exception>

namespace qh::platform::async_detail {

// The returned task is dropped by the caller; the frame lives on until `task` ends and then
// frees itself.
QCoro::Task<> runDetached(QCoro::Task<> task, QString tag) {
    try {
        co_await task;
    } catch (const std::exception &e) {
        qDebug().noquote() << tag << "failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << tag << "failed with an unknown error";
    }
}

} // namespace qh::platform::async_detail
