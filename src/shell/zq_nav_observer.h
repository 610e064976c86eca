#pragma once
#include <QObject>

namespace qh::platform { class Navigator; }

namespace qh {

// Keeps the shell controller's page depth in step with the root navigator. The navigator
// holds pages only (dialogs and sheets live in its modal host), so every stack change is a
// page change; a replace keeps the count.
class ZqNavObserver : public QObject {
    Q_OBJECT
public:
    explicit ZqNavObserver(platform::Navigator &navigator, QObject *parent = nullptr);

    int depth() const { return _depth; }

private:
    void publish();

    platform::Navigator &_navigator;
    int _depth = 0;
};

} // namespace qh
