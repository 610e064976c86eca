#pragma once
#include <QtQml/qqmlregistration.h>

#include "platform/models/keyed_list_model.h"
#include "platform/registry/announcer.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"

namespace qh {

// The platform layers' QObject types as QML names them; the layers themselves register
// nothing with QML.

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

struct AnnouncerForeign {
    Q_GADGET
    QML_FOREIGN(qh::platform::Announcer)
    QML_NAMED_ELEMENT(Announcer)
    QML_UNCREATABLE("reach it through Navigation.announcer")
};

// The keyed list model, so views can name it; lists are made in C++ only.
struct KeyedListModelForeign {
    Q_GADGET
    QML_FOREIGN(qh::platform::KeyedListModelBase)
    QML_NAMED_ELEMENT(KeyedListModel)
    QML_UNCREATABLE("lists are made by their controllers")
};

} // namespace qh
