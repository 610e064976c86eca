#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// The rules of renaming and deleting a thread; the change itself is the chat controller's.
class ChatActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int maxTitleLength READ maxTitleLength CONSTANT)
public:
    static constexpr int MaxTitleLength = 200;

    explicit ChatActions(QObject *parent = nullptr) : QObject(parent) {}
    int maxTitleLength() const { return MaxTitleLength; }

    // The new title to store, or none when the answer is blank or the same name.
    static std::optional<QString> renameTarget(const QString &oldTitle, const std::optional<QString> &answer);
    // "Delete “name”?", with "Untitled chat" for a thread without a title.
    Q_INVOKABLE static QString deleteQuestion(const QString &title);
    static QString renameFailed() { return QStringLiteral("Couldn't rename that chat. Try again."); }
    static QString deleteFailed() { return QStringLiteral("Couldn't delete that chat. Try again."); }
};

// The rename dialog's answer: given once, however many Enters or taps arrive.
class RenameChatDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool closed READ closed NOTIFY answered)
public:
    explicit RenameChatDialogState(QObject *parent = nullptr) : QObject(parent) {}
    bool closed() const { return _closed; }
    // With a name (Save, Enter) or without (Cancel, Escape, a tap beside the dialog).
    Q_INVOKABLE void save(const QString &name) { close(name); }
    Q_INVOKABLE void cancel() { close(std::nullopt); }

signals:
    // name is null for no answer.
    void answered(const QString &name, bool hasAnswer);

private:
    void close(const std::optional<QString> &name) {
        if (_closed) return;
        _closed = true;
        emit answered(name.value_or(QString()), name.has_value());
    }
    bool _closed = false;
};

} // namespace qh
