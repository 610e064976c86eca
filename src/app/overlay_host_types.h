#pragma once
#include <QtQml/qqmlregistration.h>

#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"

namespace qh {

// The navigator's overlay hosts as QML types, reached only through `Navigation`.
struct ModalHostForeign {
    Q_GADGET
    QML_FOREIGN(qh::platform::ModalHost)
    QML_NAMED_ELEMENT(ModalHost)
    QML_UNCREATABLE("reach it through Navigation.modals")
};

struct MessageHostForeign {
    Q_GADGET
    QML_FOREIGN(qh::platform::MessageHost)
    QML_NAMED_ELEMENT(MessageHost)
    QML_UNCREATABLE("reach it through Navigation.snackbar or Navigation.messenger")
};

} // namespace qh
