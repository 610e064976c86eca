#pragma once
#include "platform/os/pickers.h"

namespace qh {

// The file picker as a dialog of the navigator: FilePickerDialog.qml, the app's own picker,
// closes with the chosen file's URL.
class QmlPickers final : public platform::Pickers {
public:
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override;
    QCoro::Task<std::optional<QString>> saveFile(platform::FileSaveRequest request) override;
    QCoro::Task<std::optional<QString>> pickFolder(platform::FolderPickRequest request) override;
};

} // namespace qh
