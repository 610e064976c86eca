#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "platform/async/result_slot.h"
#include "services/media_tools/library_location_service.h"

namespace qh {

// The confirmation a proposed library folder needs before the switch.
struct LibrarySwitchConfirmation {
    QString title;
    QString body;
    QString confirmLabel;
};

// The "Media Library Folder" card of the account page: where this computer's media library
// lives and how large it is, choosing or changing the folder, and going back to the default.
// The folder decisions are the location service's; the card asks, confirms with the person
// (through the view's dialogs) and reports.
class LibraryLocationCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // "env", "pointer", "defaultPath" or "none".
    Q_PROPERTY(QString source READ source NOTIFY changed)
public:
    static constexpr qint64 LowSpace = 5368709120LL; // 5 GiB
    static inline const QString EnvNote = QStringLiteral(
        "This location is set by QUARNHOLD_MEDIA_LIBRARY on this machine, so it cannot be changed here.");

    explicit LibraryLocationCardState(QObject *parent = nullptr);
    ~LibraryLocationCardState() override;

    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool hasLibrary() const { return _location && _location->path && !_location->path->isEmpty(); }
    QString path() const { return hasLibrary() ? *_location->path : QString(); }
    QString statusLine() const;
    QString source() const;

    // "Empty — no assets indexed yet" below one asset, else "12 assets · 3.4 MB".
    static QString statusLineOf(const LibraryLocation &location);
    // None for an unusable folder (no dialog: not confirmed).
    static std::optional<LibrarySwitchConfirmation> switchConfirmation(const LibraryFolderInspection &inspection,
                                                                       const std::optional<QString> &currentPath);

    QCoro::Task<> load();
    // The folder the person picked (empty when they picked none).
    QCoro::Task<> changeFolder(QString folder);
    QCoro::Task<> resetToDefault();

    // ---- the view's side
    Q_INVOKABLE void start();
    // Asks the person for a folder and moves the library there once they confirm.
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void useDefault();
    // The answer of the confirmation on screen: 1 confirmed, 0 cancelled, -1 dismissed.
    Q_INVOKABLE void answer(int choice);
    // The message on screen was closed.
    Q_INVOKABLE void messageClosed();

signals:
    void changed();
    void confirmRequested(const QString &title, const QString &body, const QString &confirmLabel);
    void messageRequested(const QString &title, const QString &body);
    void answered(int choice);
    void updated();

private:
    QCoro::Task<bool> _confirm(QString title, QString body, QString confirmLabel);
    QCoro::Task<> _showMessage(QString title, QString body);
    void _set(bool loading, bool busy);
    void _settle(int choice);

    std::optional<LibraryLocation> _location;
    bool _loading = true;
    bool _busy = false;
    bool _started = false;
    std::shared_ptr<platform::ResultSlot<int>> _pending;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
