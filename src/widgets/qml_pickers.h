#pragma once
#include "widgets/pickers.h"

namespace qh {

// The file picker as a dialog of the navigator: FilePickerDialog.qml opens the Qt Quick file
// dialog and closes with the chosen file's URL.
class QmlPickers final : public Pickers {
public:
    QCoro::Task<std::optional<QString>> pickFile(FilePickRequest request) override;
};

} // namespace qh
