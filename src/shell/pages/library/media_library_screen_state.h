#pragma once
#include <algorithm>
#include <QMap>
#include <functional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/models/keyed_list_model.h"
#include "platform/time/clock.h"
#include "services/media_tools/library_location_service.h"
#include "services/local/local_media_library.h"

namespace qh {

namespace media {
class Player;
}

// One tile of the results grid.
struct LibraryTileRow {
    QString id;
    QString name;
    QString kind;
    QString meta;      // kind · duration · size
    QString thumbUrl;  // empty: a plain box
    QString icon;      // the kind's icon
    bool audio = false;
    bool matched = false;  // matched by description
    QString key() const { return id; }
    static QList<QByteArray> roleNames() {
        return {"assetId", "name", "kind", "meta", "thumbUrl", "icon", "isAudio", "matched"};
    }
    QVariant value(int position) const;
    bool operator==(const LibraryTileRow &) const = default;
};

// The state of the media library page: start-up, header figures, search with paging, the
// indexing bar, the selected asset's detail pane (tags, removal, path, reveal, inline audio)
// and the preview overlay. Every text the page shows is made here.
class MediaLibraryScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool statsReady READ statsReady NOTIFY changed)
    Q_PROPERTY(QVariantList statsParts READ statsParts NOTIFY changed)
    Q_PROPERTY(QString locationPath READ locationPath NOTIFY changed)
    Q_PROPERTY(QString indexButtonText READ indexButtonText NOTIFY changed)
    Q_PROPERTY(bool indexing READ indexing NOTIFY changed)
    Q_PROPERTY(QString indexText READ indexText NOTIFY changed)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY changed)
    Q_PROPERTY(QVariantList indexRows READ indexRows NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString sort READ sort NOTIFY changed)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(bool pillOn READ pillOn NOTIFY changed)
    Q_PROPERTY(QString foundText READ foundText NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(QObject *rows READ rows CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool editingTags READ editingTags NOTIFY changed)
    Q_PROPERTY(bool savingTags READ savingTags NOTIFY changed)
    Q_PROPERTY(QString playingId READ playingId NOTIFY changed)
    Q_PROPERTY(QVariantMap previewState READ previewState NOTIFY changed)
    Q_PROPERTY(QVariantMap cloud READ cloud NOTIFY changed)
    Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY changed)
public:
    explicit MediaLibraryScreenState(QObject *parent = nullptr);
    ~MediaLibraryScreenState() override;

    static constexpr int PageSize = 80;
    static constexpr auto Debounce = std::chrono::milliseconds(280);

    QString view() const;
    QString error() const { return _error.value_or(QString()); }
    bool statsReady() const { return _stats.has_value(); }
    QVariantList statsParts() const;
    QString locationPath() const { return _location && _location->path ? *_location->path : QString(); }
    QString indexButtonText() const;
    bool indexing() const { return _indexJobId.has_value(); }
    QString indexText() const;
    double indexProgress() const;
    QVariantList indexRows() const;
    QString query() const { return _query; }
    QString kind() const { return _kind; }
    QString sort() const { return _sort; }
    QString sortLabel() const;
    static QVariantList kinds();
    static QVariantList sorts();
    bool hasResult() const { return _result.has_value(); }
    QString pillText() const;
    bool pillOn() const { return _result && _result->vectorActive; }
    QString foundText() const;
    QString note() const { return _result && _result->note ? *_result->note : QString(); }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    QObject *rows() { return &_rows; }
    int rowCount() const { return _rows.count(); }
    QString footerText() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString selectedId() const { return _selected ? _selected->id : QString(); }
    QVariantMap detail() const;
    bool editingTags() const { return _editingTags; }
    bool savingTags() const { return _savingTags; }
    QString playingId() const { return _playingId.value_or(QString()); }
    QVariantMap previewState() const { return _preview; }
    // The selected asset's cloud buttons: labels, icons, enabled and busy flags, the caption.
    QVariantMap cloud() const;
    static QVariantMap cloudButtons(const QString &busy, bool inCloud, bool shared);
    // The open yes-or-no question, or empty: {title, message, confirmLabel}.
    QVariantMap confirmation() const { return _confirmation; }
    // The text shown for a failed cloud action.
    static QString humanError(const QString &failure);

    const std::vector<LocalAsset> &items() const { return _items; }
    bool exhausted() const { return _exhausted; }
    const std::optional<LocalAsset> &selected() const { return _selected; }

    // The kind's icon, by the first matching prefix.
    static QString iconFor(const QString &kind);
    // The preview's facts line: kind, W×H when both are known, duration when known, size.
    static QString previewFacts(const LocalAsset &asset);
    // The tile's second line.
    static QString metaLine(const LocalAsset &asset);
    // The detail pane's fact rows: {label, value}.
    static QVariantList facts(const LocalAsset &asset);

    Q_INVOKABLE void boot();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearQuery();
    Q_INVOKABLE void setKind(const QString &kind);
    Q_INVOKABLE void setSort(const QString &sort);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void onScrolled(double position, double maximum);
    Q_INVOKABLE void dismissError();
    // After the import dialog closed: true when an import was started.
    Q_INVOKABLE void importClosed(bool started);
    Q_INVOKABLE void startIndexing(const QString &modality);
    Q_INVOKABLE void cancelIndexing();

    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void toggleEditTags();
    Q_INVOKABLE void addTag(const QString &text);
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void removeSelected(bool deleteFiles);
    Q_INVOKABLE void copyPath();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void togglePlay(const QString &id);
    Q_INVOKABLE void openPreview(const QString &id);
    Q_INVOKABLE void stepPreview(int step);
    Q_INVOKABLE void closePreview();
    // "Show in folder" for the asset the preview shows (it may have moved past the selection).
    Q_INVOKABLE void revealPreview();
    // The person's recordings (media too, and needing no library folder).
    Q_INVOKABLE void openRecordings();
    // The player could not start the clip (an error, or not playing 12 s after it was given it):
    // the file falls back to the proxy; a proxy that fails says so.
    Q_INVOKABLE void previewVideoFailed();
    static constexpr int VideoStartLimitMs = 12000;
    Q_INVOKABLE static int videoStartLimitMs() { return VideoStartLimitMs; }
    // The preview's audio clock: "m:ss / m:ss" (minutes go past 59); a duration not yet known
    // (or not positive) reads 0:00.
    Q_INVOKABLE static QString previewClock(qint64 positionMs, qint64 durationMs);
    // The position slider runs to the duration, or to 1 while none is known.
    Q_INVOKABLE static qint64 previewSliderMax(qint64 durationMs) { return durationMs > 0 ? durationMs : 1; }
    Q_INVOKABLE static qint64 previewSliderValue(qint64 positionMs, qint64 durationMs) {
        return durationMs > 0 ? std::clamp<qint64>(positionMs, 0, durationMs) : 0;
    }
    // The picture's zoom after a wheel turn (120 a notch), between 1× and 8×.
    Q_INVOKABLE static double previewZoomAfter(double zoom, int wheelDelta);
    Q_INVOKABLE void addToCloud();
    Q_INVOKABLE void shareOrUnshare();
    Q_INVOKABLE void answerConfirmation(bool yes);

    // The asset `step` away from `id` in the loaded results; starts loading the next page near
    // the end.
    std::optional<LocalAsset> neighbour(const QString &id, int step);

    // Awaitable forms (tests).
    QCoro::Task<> bootTask();
    QCoro::Task<> runSearch();
    QCoro::Task<> loadMoreTask();
    QCoro::Task<> refreshStats();
    QCoro::Task<> applyTagChange(QString id, QStringList add, QStringList remove);
    QCoro::Task<> deleteTask(QString id, bool deleteFiles);
    QCoro::Task<> addToCloudTask(LocalAsset asset);
    QCoro::Task<> shareTask(QString id, bool confirmPersonal);
    QCoro::Task<> unshareTask(QString id);

signals:
    void changed();
    // A snackbar: its text, how long it stays and whether it is an error.
    void say(const QString &text, int milliseconds, bool error);

private:
    QCoro::Task<> _watchIndex(QString jobId, int generation);
    QCoro::Task<> _openPreview(QString id, int generation);
    QCoro::Task<> _playViaProxy(QString id, int generation);
    QCoro::Task<> _togglePlay(QString id);
    void _setError(const QString &message);
    void _fail(const std::exception &e);
    void _syncRows();
    void _replaceAsset(const LocalAsset &asset);
    void _toast(const QString &text) { emit say(text, 2000, false); }

    std::optional<bool> _serviceUp;
    std::optional<QString> _error;
    std::optional<LibraryStats> _stats;
    std::optional<LibraryLocation> _location;
    QString _query;
    QString _kind = QStringLiteral("all");
    QString _sort = QStringLiteral("relevance");
    bool _loading = false;
    std::optional<LocalSearchResult> _result;
    platform::TimerHandle _debounce;
    int _searchSeq = 0;
    std::vector<LocalAsset> _items;
    bool _loadingMore = false;
    bool _exhausted = false;
    std::optional<LocalAsset> _selected;
    std::optional<QString> _indexJobId;
    QString _indexPhase;
    qint64 _indexDone = 0;
    std::optional<qint64> _indexTotal;
    int _indexGeneration = 0;
    std::optional<QString> _mediaPrefix;
    platform::KeyedListModel<LibraryTileRow> _rows;

    media::Player *_player = nullptr;
    std::optional<QString> _playingId;
    bool _editingTags = false;
    bool _savingTags = false;
    QVariantMap _preview;
    int _previewGeneration = 0;
    bool _disposed = false;
    QMap<QString, QString> _cloudBusy;
    QMap<QString, bool> _inCloud;
    QMap<QString, bool> _shared;
    QVariantMap _confirmation;
    std::function<void(bool)> _onConfirm;
};

} // namespace qh
