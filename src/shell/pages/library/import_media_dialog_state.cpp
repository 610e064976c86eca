/*
 * Drives a dialog that brings a folder of media into the library: pick a source, scan it, choose
 * types, import, and show the outcome. Work runs in coroutines started by load(), startScan() and
 * startImport(), each reporting through members followed by the changed signal. Scan and import
 * are jobs of the local service; _follow() reads the events of both and passes them to the
 * matching handler, which decides the next step. The scan result feeds the counts, the choice of
 * groups and the texts, and the scanned path is kept for the import. A closed flag and a job
 * generation stop late answers from changing a dialog that has moved on.
 */
#include "shell/pages/library/import_media_dialog_state.h"

#include "shell/pages/library/media_formats.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "services/local/local_service.h"

namespace qh {

namespace {

const char *const kImportTag = "[ImportMedia]";

QVariantMap pair(const char *k1, const QVariant &v1, const char *k2, const QVariant &v2) {
    return QVariantMap{{QString::fromLatin1(k1), v1}, {QString::fromLatin1(k2), v2}};
}

} // namespace

ImportMediaDialogState::ImportMediaDialogState(QObject *parent) : QObject(parent) {}

// Coroutines may still be waiting at this point. They hold a QPointer and test it after resuming,
// before they touch members.
ImportMediaDialogState::~ImportMediaDialogState() { close(); }

// The switch has no default, so a compiler can warn when a new step lacks a name. The empty return
// covers a value outside the enum.
QString ImportMediaDialogState::step() const {
    switch (_step) {
    case Step::pickSource: return QStringLiteral("pickSource");
    case Step::scanning: return QStringLiteral("scanning");
    case Step::choose: return QStringLiteral("choose");
    case Step::importing: return QStringLiteral("importing");
    case Step::done: return QStringLiteral("done");
    }
    return {};
}

QString ImportMediaDialogState::title() const {
    switch (_step) {
    case Step::pickSource: return QStringLiteral("Add media to your library");
    case Step::scanning: return QStringLiteral("Looking through your folder");
    case Step::choose: return QStringLiteral("What should we bring in?");
    case Step::importing: return QStringLiteral("Copying into your library");
    case Step::done: return QStringLiteral("Import finished");
    }
    return {};
}

// Counts below 1000 are written out in full, so 999 stays "999"; from 1000 on the shared formatter
// decides.
QString ImportMediaDialogState::fmtCount(qint64 n) { return n < 1000 ? QString::number(n) : MediaFormats::fmtCount(n); }

// A service exception carries a message that is shown as it stands. Other exceptions go to the
// log, and the person gets a fixed sentence.
QString ImportMediaDialogState::_failText(const std::exception &e) const {
    if (const auto *ls = dynamic_cast<const LocalServiceException *>(&e)) return ls->message;
    qDebug().noquote() << kImportTag << "unreadable answer:" << e.what();
    return QStringLiteral("The local service sent an answer this app could not read.");
}

QVariantList ImportMediaDialogState::_sourcesOf(const QString &kind) const {
    QVariantList out;
    for (const ImportSource &s : _sources)
        if (s.kind == kind) out << pair("label", s.label, "path", s.path);
    return out;
}

// The pointer refers into _types, so it must not be kept past a point where loadTask() can replace
// that list. Null means the group is unknown.
const ImportType *ImportMediaDialogState::_typeOf(const QString &group) const {
    for (const ImportType &t : _types)
        if (t.group == group) return &t;
    return nullptr;
}

// Adds up one field, count or bytes, over the kinds that belong to the group. With kinds of 3 and
// 4 files the count is 7. Without a scan, or for an unknown group, the sum is 0.
qint64 ImportMediaDialogState::_scanned(const QString &group, qint64 ScanKind::*field) const {
    if (!_scan) return 0;
    const ImportType *t = _typeOf(group);
    if (!t) return 0;
    qint64 n = 0;
    for (const QString &kind : t->kinds)
        for (const auto &[k, v] : _scan->kinds)
            if (k == kind) n += v.*field;
    return n;
}

qint64 ImportMediaDialogState::_selected(qint64 ScanKind::*field) const {
    qint64 n = 0;
    for (const QString &g : _selectedGroups) n += _scanned(g, field);
    return n;
}

qint64 ImportMediaDialogState::countFor(const QString &group) const { return _scanned(group, &ScanKind::count); }
qint64 ImportMediaDialogState::bytesFor(const QString &group) const { return _scanned(group, &ScanKind::bytes); }
qint64 ImportMediaDialogState::selectedFiles() const { return _selected(&ScanKind::count); }
qint64 ImportMediaDialogState::selectedBytes() const { return _selected(&ScanKind::bytes); }

// Returns one of three shapes: an empty map before a scan result exists, a map with emptyReason
// when nothing usable was found, or the full map of types. The "empty" key tells the last two
// apart.
QVariantMap ImportMediaDialogState::choose() const {
    QVariantMap m;
    if (!_scan) return m;
    m[QStringLiteral("source")] = _scan->source;
    m[QStringLiteral("summary")] = fmtCount(_scan->files) + (_scan->files == 1 ? QStringLiteral(" usable file · ") : QStringLiteral(" usable files · ")) +
                                   MediaFormats::fmtBytes(_scan->bytes);
    m[QStringLiteral("empty")] = _scan->files == 0;
    if (_scan->files == 0) {
        QString why;
        // Separates a folder with nothing in it from one that holds only files of other types,
        // since the person needs a different explanation for each.
        if (_scan->unsupported < 1) {
            why = QStringLiteral("The folder appears to be empty.");
        } else {
            why = fmtCount(_scan->unsupported) + (_scan->unsupported == 1 ? QStringLiteral(" file was of a type we do not import")
                                                                          : QStringLiteral(" files were of types we do not import"));
            QStringList exts;
            for (const auto &[ext, count] : _scan->unsupportedExts) {
                // Names at most six extensions, in the order the scan gave them. Two unsupported
                // files with extensions psd and xyz read "2 files were of types we do not import
                // (psd, xyz)."
                if (exts.size() == 6) break;
                exts << ext;
            }
            if (!exts.isEmpty()) why += QStringLiteral(" (") + exts.join(QStringLiteral(", ")) + QLatin1Char(')');
            why += QLatin1Char('.');
        }
        m[QStringLiteral("emptyReason")] = why;
        return m;
    }
    QVariantList rows, notReady;
    QStringList notFound;
    bool has3d = false;
    for (const ImportType &t : _types) {
        // Types that are not ready never reach the rows or the "not found" text, even if the scan
        // counted files for them. A 3D type in this state also turns on offer3d.
        if (!t.ready()) {
            notReady << QVariantMap{{QStringLiteral("label"), t.label}, {QStringLiteral("note"), t.note.value_or(QString())}};
            if (t.group == QLatin1String("3d")) has3d = true;
            continue;
        }
        const qint64 count = countFor(t.group);
        // A ready type without files is only named in the "not found" line, so there is no row to
        // tick for it.
        if (count <= 0) {
            notFound << t.label;
            continue;
        }
        rows << QVariantMap{{QStringLiteral("group"), t.group},
                            {QStringLiteral("label"), t.label},
                            {QStringLiteral("caption"), fmtCount(count) + QStringLiteral(" · ") + MediaFormats::fmtBytes(bytesFor(t.group))},
                            {QStringLiteral("checked"), _selectedGroups.contains(t.group)},
                            {QStringLiteral("byMeaning"), t.searchableByMeaning()},
                            {QStringLiteral("pill"), t.searchableByMeaning() ? QStringLiteral("searchable by description")
                                                                             : QStringLiteral("by name & tags")},
                            {QStringLiteral("note"), t.note.value_or(QString())}};
    }
    m[QStringLiteral("types")] = rows;
    m[QStringLiteral("notFound")] = notFound.isEmpty() ? QString() : QStringLiteral("Not found in this folder: ") + notFound.join(QStringLiteral(", "));
    // An empty title means that the scan saw no sequence frames.
    m[QStringLiteral("sequenceTitle")] = _scan->sequenceFrames > 0 ? QStringLiteral("Also import ") + fmtCount(_scan->sequenceFrames) +
                                                                         QStringLiteral(" rendered sequence frames")
                                                                   : QString();
    m[QStringLiteral("notReady")] = notReady;
    m[QStringLiteral("offer3d")] = has3d;
    return m;
}

void ImportMediaDialogState::setMove(bool v) {
    _move = v;
    emit changed();
}

void ImportMediaDialogState::setIncludeSequences(bool v) {
    // Read when a scan starts and again when an import starts. A change between the two reaches
    // the import without repeating the scan.
    _includeSequences = v;
    emit changed();
}

void ImportMediaDialogState::setInclude3d(bool v) {
    _include3d = v;
    emit changed();
}

QString ImportMediaDialogState::footerCaption() const {
    // The caption exists only while choosing and only with at least one selected file; otherwise
    // it is empty.
    if (_step != Step::choose || selectedFiles() <= 0) return {};
    return fmtCount(selectedFiles()) + (selectedFiles() == 1 ? QStringLiteral(" file · ") : QStringLiteral(" files · ")) +
           MediaFormats::fmtBytes(selectedBytes());
}

double ImportMediaDialogState::importProgress() const {
    // -1 stands for "no known share". This test also keeps a total of 0 out of the division below.
    if (!_total || *_total < 1) return -1;
    // 30 of 120 gives 0.25. The clamp holds the value at 1 if the job reports more processed files
    // than its total.
    return std::clamp(double(_processed) / double(*_total), 0.0, 1.0);
}

QString ImportMediaDialogState::importLine() const { return importLineFor(_processed, _total); }

// Static and free of members, so the text depends on the two numbers alone: 5 without a total
// gives "5 processed", and 5 with 20 gives "5 of 20".
QString ImportMediaDialogState::importLineFor(qint64 processed, std::optional<qint64> total) {
    // A total of 0 is no total yet: the count alone, as the bar runs without one.
    if (!total || *total < 1) return fmtCount(processed) + QStringLiteral(" processed");
    return fmtCount(processed) + QStringLiteral(" of ") + fmtCount(*total);
}

// ---- steps ------------------------------------------------------------------------------

void ImportMediaDialogState::load() { platform::fireAndForget(loadTask(), QString::fromLatin1(kImportTag)); }

QCoro::Task<> ImportMediaDialogState::loadTask() {
    QPointer self(this);
    try {
        auto sources = co_await LocalMediaLibrary::instance().importSources();
        // Checked after each wait, because the dialog can be destroyed or closed while the service
        // answers.
        if (!self || _closed) co_return;
        auto types = co_await LocalMediaLibrary::instance().importTypes();
        if (!self || _closed) co_return;
        // Assigned only after both answers have arrived, so a failure of the second request leaves
        // the earlier lists and selection untouched.
        _sources = std::move(sources);
        _types = std::move(types);
        _selectedGroups.clear();
        // Each ready group starts out selected. The contains test keeps a group listed by two
        // types from entering twice, which would double its files in the selected totals.
        for (const ImportType &t : _types)
            if (t.ready() && !_selectedGroups.contains(t.group)) _selectedGroups << t.group;
        emit changed();
    } catch (const std::exception &e) {
        if (!self || _closed) co_return;
        _error = _failText(e);
        emit changed();
    }
}

void ImportMediaDialogState::browse() {
    // The dialog is passed as a parameter, not captured. A coroutine keeps its parameters in its
    // own frame, whereas captures live in the lambda object, which ends when browse() returns,
    // possibly with the picker still open.
    auto browsing = [](QPointer<ImportMediaDialogState> self) -> QCoro::Task<> {
        const platform::FolderPickRequest options{.title = QStringLiteral("Choose a folder to bring in")};
        const std::optional<QString> folder = co_await platform::Pickers::current().pickFolder(options);
        // A dismissed picker gives no folder, and the dialog then stays as it was.
        if (!self || self->_closed || !folder || folder->isEmpty()) co_return;
        self->startScan(*folder);
    };
    platform::fireAndForget(browsing(QPointer(this)), QString::fromLatin1(kImportTag));
}

void ImportMediaDialogState::startScan(const QString &path) { platform::fireAndForget(scanTask(path), QString::fromLatin1(kImportTag)); }

// The path is taken by value because the coroutine outlives the call, and the caller's string may
// be gone after the first wait.
QCoro::Task<> ImportMediaDialogState::scanTask(QString path) {
    QPointer self(this);
    // Kept for importTask(), which imports the folder that was scanned last.
    _scanPath = path;
    _step = Step::scanning;
    _error.reset();
    // Dropping the old result makes choose() return an empty map and the counts 0 until the new
    // scan ends.
    _scan.reset();
    _scanFound = 0;
    _scanPhase = QStringLiteral("looking through ") + path;
    const int generation = ++_jobGeneration;  // no event of an earlier job reaches the dialog now
    emit changed();
    QString jobId;
    try {
        jobId = co_await LocalMediaLibrary::instance().startScan(path, _includeSequences);
    } catch (const std::exception &e) {
        if (!self || _closed) co_return;
        _error = _failText(e);
        _step = Step::pickSource;
        emit changed();
        co_return;
    }
    // If a second scan began while this one waited for its job id, the numbers differ, say 1
    // against 2, and the older job is not followed.
    if (!self || _closed || generation != _jobGeneration) co_return;
    co_await _follow(jobId, generation, true);
}

// Used for both job types; the scan flag picks the handler. The job id is held by value, so it
// lasts as long as the event stream that was opened with it.
QCoro::Task<> ImportMediaDialogState::_follow(QString jobId, int generation, bool scan) {
    QPointer self(this);
    try {
        auto events = LocalMediaLibrary::instance().watchIndex(jobId);
        for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
            // Both begin() and the increment suspend, so this test runs for each event before a
            // handler touches the dialog. A stale follower ends here and stops reading its stream.
            if (!self || _closed || generation != _jobGeneration) co_return;
            if (scan) _onScanEvent(*it);
            else _onImportEvent(*it);
        }
    } catch (const std::exception &e) {
        // A failed event stream leaves the dialog on its step; the person leaves it by hand.
        qDebug().noquote() << kImportTag << "job events ended:" << e.what();
    }
}

// Takes progress from each event and treats a state other than "running" as the end of the scan.
// The end leads to the choose step if a result can be read, else back to picking a source with an
// error.
void ImportMediaDialogState::_onScanEvent(const Json &event) {
    static const Json empty = Json::object();
    const Json *progress = json::object(json::member(event, "progress"));
    // Without a progress object the lookups below run on an empty one and find nothing, so the
    // last known count and phase stay on show.
    const Json &p = progress ? *progress : empty;
    if (const auto d = json::truncatedInt(json::member(p, "done"))) _scanFound = *d;
    if (const Json *phase = json::member(p, "phase")) _scanPhase = json::text(phase);
    if (json::string(event, "state") == QLatin1String("running")) {
        emit changed();
        return;
    }
    const Json *result = json::object(json::member(p, "result"));
    if (result) {
        try {
            // The result must be stored before the selection is filtered, because countFor() reads
            // it. The step changes only after parsing succeeded.
            _scan = ScanResult::fromJson(*result);
            _step = Step::choose;
            QStringList kept;
            // Drops groups for which the scan found nothing, as they get no row and could not be
            // unticked before the import.
            for (const QString &g : _selectedGroups)
                if (countFor(g) != 0) kept << g;
            _selectedGroups = kept;
        } catch (const std::exception &e) {
            _error = _failText(e);
            _step = Step::pickSource;
        }
    } else {
        // The job ended without a result, so its own message is shown if it has one.
        const QString message = json::text(event, "message");
        _error = message.isEmpty() ? QStringLiteral("The scan did not finish.") : message;
        _step = Step::pickSource;
    }
    emit changed();
}

void ImportMediaDialogState::back() {
    if (_step == Step::scanning || _step == Step::choose) _step = Step::pickSource;
    emit changed();
}

void ImportMediaDialogState::toggleGroup(const QString &group) {
    if (_selectedGroups.contains(group)) _selectedGroups.removeAll(group);
    else _selectedGroups << group;
    emit changed();
}

void ImportMediaDialogState::startImport() { platform::fireAndForget(importTask(), QString::fromLatin1(kImportTag)); }

QCoro::Task<> ImportMediaDialogState::importTask() {
    // Without a scanned folder there is nothing to import, and the step stays where it is.
    if (!_scanPath) co_return;
    QPointer self(this);
    _step = Step::importing;
    _error.reset();
    _processed = 0;
    // Clearing the total puts the progress back to "unknown" until the job reports one.
    _total.reset();
    _phase = QStringLiteral("starting");
    emit changed();
    const QString trimmed = _collection.trimmed();
    // A blank collection name is sent as no collection at all, not as an empty name.
    const std::optional<QString> collection = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    QStringList tags;
    // Splits at commas and drops blank pieces, so "beach, , summer" gives the two tags "beach" and
    // "summer".
    for (const QString &piece : _tags.split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty()) tags << piece.trimmed();
    QString jobId;
    try {
        jobId = co_await LocalMediaLibrary::instance().startImport(*_scanPath, _selectedGroups, collection, tags, _move,
                                                                  _includeSequences, _include3d);
    } catch (const std::exception &e) {
        if (!self || _closed) co_return;
        _error = _failText(e);
        // Goes back to choosing with the scan result and selection intact, so the person can try
        // again without another scan.
        _step = Step::choose;
        emit changed();
        co_return;
    }
    if (!self || _closed) co_return;
    // cancel() needs this id and does nothing as long as none has been stored.
    _jobId = jobId;
    _started = true;
    // Raised once the job exists, so a follower of an earlier job stops at its next event and only
    // this import writes to the dialog.
    const int generation = ++_jobGeneration;
    emit changed();
    co_await _follow(jobId, generation, false);
}

void ImportMediaDialogState::_onImportEvent(const Json &event) {
    static const Json empty = Json::object();
    const Json *progress = json::object(json::member(event, "progress"));
    const Json &p = progress ? *progress : empty;
    if (const auto d = json::truncatedInt(json::member(p, "done"))) _processed = *d;
    // An event without a total leaves the stored one alone. Until the first total arrives,
    // importProgress() stays at -1.
    if (const auto t = json::truncatedInt(json::member(p, "total"))) _total = *t;
    if (const Json *phase = json::member(p, "phase")) _phase = json::text(phase);
    const QString state = json::string(event, "state");
    if (state == QLatin1String("running")) {
        emit changed();
        return;
    }
    QStringList lines;
    if (const Json *tail = json::array(json::member(event, "logTail")))
        for (const Json &l : *tail) {
            // An entry that is not a string is shown as its JSON text instead of being lost.
            const QString line = l.is_string() ? fromStd(l.get<std::string>()) : fromStd(l.dump());
            if (!line.trimmed().isEmpty()) lines << line;
        }
    // Blank lines are already gone, so they do not use up the six places. Of eight lines the first
    // two are cut and the latest six remain.
    if (lines.size() > 6) lines = lines.mid(lines.size() - 6);
    _step = Step::done;
    _logTail = lines.join(QLatin1Char('\n'));
    // A failed import also ends on the done step, with the error beside the log lines. Other end
    // states set no error here.
    if (state == QLatin1String("failed")) {
        const QString message = json::text(event, "message");
        _error = message.isEmpty() ? QStringLiteral("The import failed.") : message;
    }
    emit changed();
}

// Only sends the request. The step does not change here; that happens when the job's closing event
// reaches _onImportEvent().
void ImportMediaDialogState::cancel() {
    if (!_jobId) return;
    platform::fireAndForget(LocalMediaLibrary::instance().cancelIndexing(*_jobId), QString::fromLatin1(kImportTag));
}

// Makes waiting coroutines give up at their next check. It sends no cancel to the service, so a
// running job is not stopped from here. The destructor may call it a second time without further
// effect on the dialog.
void ImportMediaDialogState::close() {
    _closed = true;
    ++_jobGeneration;
}

} // namespace qh
