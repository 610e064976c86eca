#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Counts its view as covering the floating assistant button (agentButtonCovers) from the end
// of its first frame until the end of the frame in which it goes away. A cover made and removed
// within one frame never changes the count; every increment has exactly one decrement.
class AgentButtonCover : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool counted READ counted NOTIFY countedChanged)
public:
    explicit AgentButtonCover(QQuickItem *parent = nullptr);
    ~AgentButtonCover() override;

    bool counted() const { return _counted; }

signals:
    void countedChanged();

protected:
    void componentComplete() override;
    // Leaving the scene is going away: a Loader takes its item out at once and deletes it later.
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void waitForFirstFrame();
    void goAway();

    QPointer<QQuickWindow> _window;

    bool _counted = false;
    bool _waiting = false;
};

} // namespace qh
