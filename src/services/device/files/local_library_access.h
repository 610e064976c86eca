#pragma once
#include "services/device/files/library_access.h"

namespace qh {

// The library tools' view of this computer's media library: the local service, through its
// media client. Search failures of the service pass through; a preview it cannot give is none.
class LocalLibraryAccess : public LibraryAccess {
public:
    QCoro::Task<LibrarySearchResult> search(LibrarySearchQuery query) override;
    QCoro::Task<std::optional<LibraryPreview>> preview(QString id) override;
};

} // namespace qh
