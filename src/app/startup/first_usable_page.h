#pragma once
#include <atomic>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace qh {

// The first page a person can use at start-up, as the window shows it: the root stack's top
// page past the splash, made with its content (its pictures read), its transition over (the
// stack takes no press while it moves), enabled, and then a frame whose scene was synchronised
// after all of that swapped. Followed once; nothing is left connected after `drawn`.
class FirstUsablePage : public QObject {
    Q_OBJECT
public:
    // `contentMade` answers for a route whose content comes after the page itself (the
    // workspace makes its page behind its first frames); no answer means the page is whole.
    FirstUsablePage(QQuickWindow *window, std::function<bool(const QString &route)> contentMade,
                    QObject *parent = nullptr);

    // Whether the window's top page is usable now, on this thread.
    bool pageReady() const;

signals:
    // The top page past the splash exists (its transition may still run, its pictures load).
    void made(const QString &route);
    // The first frame with the usable page was swapped; told from the thread that swapped it.
    void drawn(const QString &route);
    // The page is made but a picture or a loaded part of it is still on its way: told each time
    // the first such item found changes, before `drawn`.
    void waitsFor(const QString &what);

private slots:
    void check();

private:
    bool pageReady(const QQuickItem **pending) const;

    QPointer<QQuickWindow> _window;
    std::function<bool(const QString &)> _contentMade;
    QString _route;
    QString _waitsFor;
    bool _madeTold = false;
    // Set here once the page is ready; the render thread then waits for a synchronisation
    // that followed it and tells the swap after that.
    std::atomic<bool> _armed{false};
    std::atomic<bool> _synced{false};
    std::atomic<bool> _told{false};
    QMetaObject::Connection _swaps;
    QMetaObject::Connection _syncs;
    QMetaObject::Connection _recheck;
    QMetaObject::Connection _pages;
    QMetaObject::Connection _busy;
};

} // namespace qh
