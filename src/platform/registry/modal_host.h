#pragma once
#include <QAbstractListModel>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <qcorotask.h>

namespace qh::platform {

class PendingResult;

// What a dialog or bottom sheet shows. The root view renders it above every page.
struct Modal {
    enum class Kind { Dialog, Sheet };
    Kind kind = Kind::Dialog;
    QUrl source = {};                // the content's QML component
    QVariantMap properties = {};     // its initial properties
    bool dismissible = true;         // a tap on the barrier (or a drag, for a sheet) closes it
    QVariantMap style = {};          // presentation hints the view reads (barrier colour, ...)
};

// The open dialogs and bottom sheets, in one stack so that "back" closes the one opened
// last. A list model for the view: roles modalId, kind ("dialog"/"sheet"), source,
// initialProperties, dismissible, style.
class ModalHost : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, SourceRole, PropertiesRole, DismissibleRole, StyleRole };

    explicit ModalHost(QObject *parent = nullptr);
    ~ModalHost() override;

    // Opens a modal; completes with the value it is closed with, null when it is dismissed
    // or cleared. Dropping the task is fine (show and forget).
    QCoro::Task<QVariant> open(Modal modal);

    Q_INVOKABLE bool close(int id, const QVariant &result = {});
    Q_INVOKABLE bool closeTop(const QVariant &result = {});
    // A barrier tap: closes with null, only when the modal is dismissible.
    Q_INVOKABLE bool dismiss(int id);
    // Closes every modal with null.
    void clear();

    int count() const { return static_cast<int>(_entries.size()); }
    // Id of the modal on top, 0 when none is open.
    int topId() const;
    const Modal *find(int id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Entry {
        int id;
        Modal modal;
        std::shared_ptr<PendingResult> result;
    };
    bool closeAt(qsizetype row, const QVariant &result);
    std::vector<Entry> _entries;
    int _nextId = 0;
};

} // namespace qh::platform
