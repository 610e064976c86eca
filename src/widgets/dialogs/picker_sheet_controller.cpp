#include "widgets/dialogs/picker_sheet_controller.h"

#include <QPointer>
#include "platform/registry/navigator.h"

namespace qh {

PickerSheetController::PickerSheetController(QString label, Pick pick, QObject *parent)
    : QObject(parent), _label(std::move(label)), _pick(std::move(pick)) {}

void PickerSheetController::choose() {
    if (_picking) return;
    _picking = true;
    run();
}

QCoro::Task<> PickerSheetController::run() {
    QPointer self(this);
    const std::optional<QString> path = co_await _pick();
    if (!self) co_return;
    _picking = false;
    // Closing the sheet completes its result; a sheet already gone keeps its null result.
    platform::Navigator::instance().back(path ? QVariant(*path) : QVariant());
}

} // namespace qh
