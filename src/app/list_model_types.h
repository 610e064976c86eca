#pragma once
#include <QtQml/qqmlregistration.h>

#include "platform/models/keyed_list_model.h"

namespace qh {

// The keyed list model as a QML type, so views can name it; lists are made in C++ only.
struct KeyedListModelForeign {
    Q_GADGET
    QML_FOREIGN(qh::platform::KeyedListModelBase)
    QML_NAMED_ELEMENT(KeyedListModel)
    QML_UNCREATABLE("lists are made by their controllers")
};

} // namespace qh
