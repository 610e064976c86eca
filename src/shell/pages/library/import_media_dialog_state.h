#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "services/local/local_media_library.h"

namespace qh {

// The import wizard: pick a place, let the service count what is there, choose what to bring
// in and how, copy or move it, and a closing summary. The jobs run in the local service and
// outlive the dialog.
class ImportMediaDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList homeSources READ homeSources NOTIFY changed)
    Q_PROPERTY(QVariantList driveSources READ driveSources NOTIFY changed)
    Q_PROPERTY(QString scanFoundText READ scanFoundText NOTIFY changed)
    Q_PROPERTY(QString scanPhase READ scanPhase NOTIFY changed)
    Q_PROPERTY(QVariantMap choose READ choose NOTIFY changed)
    Q_PROPERTY(bool move READ move WRITE setMove NOTIFY changed)
    Q_PROPERTY(bool includeSequences READ includeSequences WRITE setIncludeSequences NOTIFY changed)
    Q_PROPERTY(bool include3d READ include3d WRITE setInclude3d NOTIFY changed)
    Q_PROPERTY(QString collection READ collection WRITE setCollection NOTIFY changed)
    Q_PROPERTY(QString extraTags READ extraTags WRITE setExtraTags NOTIFY changed)
    Q_PROPERTY(QString footerCaption READ footerCaption NOTIFY changed)
    Q_PROPERTY(QString importLabel READ importLabel NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY changed)
    Q_PROPERTY(QString importLine READ importLine NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString logTail READ logTail NOTIFY changed)
    Q_PROPERTY(bool started READ started NOTIFY changed)
public:
    enum class Step { pickSource, scanning, choose, importing, done };

    explicit ImportMediaDialogState(QObject *parent = nullptr);
    ~ImportMediaDialogState() override;

    QString step() const;
    Step stepValue() const { return _step; }
    QString title() const;
    QString error() const { return _error.value_or(QString()); }
    QVariantList homeSources() const { return _sourcesOf(QStringLiteral("home")); }
    QVariantList driveSources() const { return _sourcesOf(QStringLiteral("drive")); }
    QString scanFoundText() const { return QString::number(_scanFound) + QStringLiteral(" media files found so far"); }
    QString scanPhase() const { return _scanPhase; }
    QVariantMap choose() const;
    bool move() const { return _move; }
    void setMove(bool v);
    bool includeSequences() const { return _includeSequences; }
    void setIncludeSequences(bool v);
    bool include3d() const { return _include3d; }
    void setInclude3d(bool v);
    QString collection() const { return _collection; }
    void setCollection(const QString &v) { _collection = v; }
    QString extraTags() const { return _tags; }
    void setExtraTags(const QString &v) { _tags = v; }
    QString footerCaption() const;
    QString importLabel() const { return _move ? QStringLiteral("Move into library") : QStringLiteral("Copy into library"); }
    bool canImport() const { return selectedFiles() != 0 || _include3d; }
    double importProgress() const;
    QString importLine() const;
    // The bold line under the import's bar: "N of M", or "N processed" while no total (or 0) came.
    static QString importLineFor(qint64 processed, std::optional<qint64> total);
    QString phase() const { return _phase; }
    QString logTail() const { return _logTail; }
    bool started() const { return _started; }

    qint64 countFor(const QString &group) const;
    qint64 bytesFor(const QString &group) const;
    qint64 selectedFiles() const;
    qint64 selectedBytes() const;
    const QStringList &selectedGroups() const { return _selectedGroups; }
    // The dialog's own count form: plain below 1000 and for negatives, else with separators.
    static QString fmtCount(qint64 n);

    Q_INVOKABLE void load();
    Q_INVOKABLE void startScan(const QString &path);
    // Asks the person for any folder and scans it.
    Q_INVOKABLE void browse();
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleGroup(const QString &group);
    Q_INVOKABLE void startImport();
    Q_INVOKABLE void cancel();
    // Ends the listening (the dialog closed); the job goes on.
    Q_INVOKABLE void close();

    QCoro::Task<> loadTask();
    QCoro::Task<> scanTask(QString path);
    QCoro::Task<> importTask();

signals:
    void changed();

private:
    QVariantList _sourcesOf(const QString &kind) const;
    const ImportType *_typeOf(const QString &group) const;
    // Files or bytes the scan found for a group, alone or over the selected groups.
    qint64 _scanned(const QString &group, qint64 ScanKind::*field) const;
    qint64 _selected(qint64 ScanKind::*field) const;
    QCoro::Task<> _follow(QString jobId, int generation, bool scan);
    void _onScanEvent(const Json &event);
    void _onImportEvent(const Json &event);
    QString _failText(const std::exception &e) const;

    Step _step = Step::pickSource;
    std::optional<QString> _error;
    std::vector<ImportSource> _sources;
    std::vector<ImportType> _types;
    std::optional<QString> _scanPath;
    std::optional<ScanResult> _scan;
    QString _scanPhase;
    qint64 _scanFound = 0;
    int _jobGeneration = 0;
    QStringList _selectedGroups;
    bool _move = false;
    bool _includeSequences = false;
    bool _include3d = false;
    QString _collection;
    QString _tags;
    std::optional<QString> _jobId;
    QString _phase;
    qint64 _processed = 0;
    std::optional<qint64> _total;
    QString _logTail;
    bool _started = false;
    bool _closed = false;
};

} // namespace qh
