#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "features/recordings/controller/recordings_controller.h"

namespace qh {

// The recordings screen's hold on its controller: the registered one, else a new one
// registered now; when the screen goes the controller is taken out of the registry (its
// closing step runs), so the next opening starts fresh.
class RecordingsBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::RecordingsController *controller READ controller CONSTANT)
public:
    explicit RecordingsBinding(QObject *parent = nullptr);
    ~RecordingsBinding() override;
    RecordingsController *controller() const { return _controller.get(); }
    // Registers the controller lazily: made at the first lookup.
    static void dependencies();

private:
    std::shared_ptr<RecordingsController> _controller;
};

} // namespace qh
