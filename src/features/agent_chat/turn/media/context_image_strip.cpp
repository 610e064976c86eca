/*
 * Turns picking, uploading, profile choices and removal into proposed lists, sent out through
 * changeRequested while _attached itself stays untouched here. A device pick runs through
 * pickAndUpload into uploadFromDevice, which holds _busy for the length of the upload.
 */
#include "features/agent_chat/turn/media/context_image_strip.h"

#include <QPointer>
#include <QVariantMap>
#include "features/agent_chat/turn/media/context_image_picker.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

void ContextImageStrip::pickFromDevice() {
    platform::fireAndForget(pickAndUpload(), QStringLiteral("[context images] device"));
}

QCoro::Task<> ContextImageStrip::pickAndUpload() {
    if (_busy) co_return;
    // The strip may be destroyed while the picker is open, so no member is touched until this
    // guard has been checked.
    QPointer<ContextImageStrip> self(this);
    auto picking = ContextImagePicker::pickFromComputer();
    const QStringList files = co_await std::move(picking);
    if (!self) co_return;
    co_await uploadFromDevice(files);
}

QCoro::Task<> ContextImageStrip::uploadFromDevice(QStringList files) {
    // Checked again because _busy is not set while the picker is open, so another upload may have
    // begun meanwhile.
    if (_busy || files.isEmpty()) co_return;
    _busy = true;
    emit changed();
    QPointer<ContextImageStrip> self(this);
    QStringList urls;
    try {
        auto uploading = ContextImagePicker::uploadPicked(files, _folder, _key);
        urls = co_await std::move(uploading);
    } catch (...) {
        urls.clear();  // nothing is added and nothing is said
    }
    if (!self) co_return;
    _busy = false;
    emit changed();
    // _attached is read after the upload, so changes the view made in the meantime are kept.
    if (!urls.isEmpty()) emit changeRequested(_attached + urls);
}

void ContextImageStrip::fromProfile(const QStringList &chosen) {
    if (_busy || chosen.isEmpty()) return;
    emit changeRequested(ContextImagePicker::mergeChosen(_attached, chosen));
}

void ContextImageStrip::remove(int index) {
    if (index < 0 || index >= _attached.size()) return;
    QStringList next = _attached;
    next.removeAt(index);
    emit changeRequested(next);
}

} // namespace qh
