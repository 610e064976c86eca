#pragma once
#include <QObject>

namespace qh::platform {

class Navigator;

// A navigator's per-page events, as a page's route observer hears them: a page got another
// page on top of it (covered), or came back on top (uncovered). They follow the navigator's
// stackChanged; a page that is opened or removed gets neither.
class PageEvents : public QObject {
    Q_OBJECT
public:
    // The navigator's own, made with it on first use.
    static PageEvents &of(Navigator &navigator);

signals:
    void pageCovered(int pageId);
    void pageUncovered(int pageId);

private:
    explicit PageEvents(QObject *parent) : QObject(parent) {}
};

} // namespace qh::platform
