#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// The state of the full-screen carousel viewer: the slides (a copy of the caller's list),
// the slide on screen, zoom, and redoing one slide of a server draft: the request, then
// watching the draft until the slide's new picture lands.
class CarouselFullscreenViewer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CarouselViewerState)
    Q_PROPERTY(QStringList urls READ urls NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool dotsShown READ dotsShown NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(int regeneratingSlot READ regeneratingSlot NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY changed)
public:
    struct Hooks {
        // The draft's slide-info record; none when it cannot be had.
        std::function<QCoro::Task<std::optional<Json>>(QString draftId)> slideInfo;
        // None when the server took the job, else the error text.
        std::function<QCoro::Task<std::optional<QString>>(QString draftId, int slot, QString title, QString prompt,
                                                          QString caption, QStringList references)>
            regenerateSlide;
    };
    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    static constexpr int kPollSeconds = 6;
    static constexpr int kMaxTicks = 40;
    static constexpr double kZoomedAbove = 1.02;

    explicit CarouselFullscreenViewer(QObject *parent = nullptr);
    ~CarouselFullscreenViewer() override;

    Q_INVOKABLE void setup(const QString &reviewId, const QStringList &urls, int initialIndex);

    QStringList urls() const { return _urls; }
    int index() const { return _index; }
    QString counterText() const;
    bool dotsShown() const { return _urls.size() > 1; }
    bool canRegenerate() const { return _reviewId.startsWith(QLatin1String("draft-carousel-")); }
    QString reviewId() const { return _reviewId; }
    // -1 when no slide is being redone.
    int regeneratingSlot() const { return _regenerating.value_or(-1); }
    QString pillText() const;
    bool zoomed() const { return _zoomed; }
    bool polling() const { return _poll.isActive(); }
    int ticks() const { return _ticks; }

    // The pager moved: the slide left goes back to normal size.
    Q_INVOKABLE void pageChanged(int page);
    // A touch on a picture ended at this largest scale factor.
    Q_INVOKABLE void zoomEnded(double scale);
    // Grows for every slide whose zoom must go back to identity.
    Q_PROPERTY(int resetSlot READ resetSlot NOTIFY zoomReset)
    int resetSlot() const { return _resetSlot; }

    QCoro::Task<std::optional<Json>> ensureSlideInfo(bool force = false);
    std::optional<Json> slideFor(int slot) const;
    const std::optional<Json> &slideInfo() const { return _slideInfo; }
    // What the prompt sheet sends; none on success, else the error text.
    QCoro::Task<std::optional<QString>> submit(int slot, QString prompt, QString title, QString caption,
                                               QStringList references);
    void startPolling(int slot, const QString &previousUrl);

signals:
    void changed();
    void zoomReset();

private:
    QCoro::Task<> pollTick(int slot, QString previousUrl);
    void stopPolling();

    QString _reviewId;
    QStringList _urls;
    int _index = 0;
    bool _zoomed = false;
    int _resetSlot = -1;
    std::optional<Json> _slideInfo;
    bool _fetching = false;
    std::optional<int> _regenerating;
    platform::TimerHandle _poll;
    int _ticks = 0;
};

} // namespace qh
