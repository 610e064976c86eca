#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcorotask.h>

#include "platform/registry/registry.h"
#include "services/recordings/video_takes_library.h"

namespace qh {

// The state of the library's Video tab: the person's teleprompter takes whose file is on this
// computer, newest first, shown a page of 12 at a time, with their count and stored size, and
// the tab's actions (star, rename the script, save to the videos folder, delete). Every action
// ends in a full reload, so the tab shows the first page again.
class VideoLibraryController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recordings screen takes it from the registry")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY pagingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    Q_PROPERTY(int count READ count NOTIFY pagingChanged)
    Q_PROPERTY(qint64 bytes READ bytes NOTIFY pagingChanged)
    Q_PROPERTY(int shown READ shown NOTIFY pagingChanged)
    // The shown entries by day: {key, label, count, entries: [tile maps]}.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY pagingChanged)
    // Take id → poster frame address, for the takes whose frame is ready.
    Q_PROPERTY(QVariantMap posters READ posters NOTIFY postersChanged)
public:
    static constexpr int PageSize = 12;

    // On the process's store and poster frames; tests give their own.
    explicit VideoLibraryController(VideoTakesLibrary library = VideoTakesLibrary(), TakeThumbnails *thumbnails = nullptr,
                                    QObject *parent = nullptr);
    ~VideoLibraryController() override;
    static std::shared_ptr<VideoLibraryController> obtain();

    void onInit() override;

    // ---- observable state
    const QList<VideoTakeEntry> &visible() const { return _visible; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    int count() const { return _count; }
    qint64 bytes() const { return _bytes; }
    int shown() const { return int(_visible.size()); }
    QVariantList groups() const;
    QVariantMap posters() const { return _posters; }

    // ---- operations
    QCoro::Task<> reload();
    Q_INVOKABLE void loadMore();
    // "—" below one byte, else B / KB / MB / GB by 1024, one decimal below 10 (not for bytes).
    Q_INVOKABLE static QString formatSize(qint64 bytes);
    QCoro::Task<> remove(VideoTakeEntry entry);
    QCoro::Task<> rename(VideoTakeEntry entry, QString title);
    QCoro::Task<> toggleFavourite(VideoTakeEntry entry);

    // ---- the tab's side: by take id
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void removeTake(const QString &takeId);
    Q_INVOKABLE void renameTake(const QString &takeId, const QString &title);
    Q_INVOKABLE void toggleFavouriteOf(const QString &takeId);
    // Saves the take into the album and says how it went in a snackbar.
    Q_INVOKABLE void saveToPhotos(const QString &takeId);
    // True when the take's file is here to play; otherwise says so and reloads.
    Q_INVOKABLE bool playable(const QString &takeId);
    // Asks for the take's poster frame; `posters` gains it when it is made.
    Q_INVOKABLE void requestPoster(const QString &takeId);
    // "Take 2 of 3", or "Take 1" for a script's only take.
    static QString takeLabel(const VideoTakeEntry &entry);
    // "Takes are named after their script, so this renames all 3 takes of it."
    Q_INVOKABLE static QString renameNote(int takeTotal);
    Q_INVOKABLE static QString footerLabel(int count) {
        return QString::number(count) + (count == 1 ? QStringLiteral(" take") : QStringLiteral(" takes"));
    }

    const VideoTakeEntry *entryById(const QString &takeId) const;

signals:
    void loadingChanged();
    void pagingChanged();
    void postersChanged();
    void toast(const QString &title, const QString &message);

private:
    void _appendPage();
    void _notify(const QString &title, const QString &message);
    void _run(QCoro::Task<> task, const char *what);

    VideoTakesLibrary _library;
    TakeThumbnails *_thumbnails;
    QList<VideoTakeEntry> _entries;
    QList<VideoTakeEntry> _visible;
    int _cursor = 0;
    bool _loading = true;
    bool _loadingMore = false;
    bool _hasMore = false;
    int _count = 0;
    qint64 _bytes = 0;
    QVariantMap _posters;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
