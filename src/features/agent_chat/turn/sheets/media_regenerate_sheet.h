#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// "Adjust your prompt": after a failed generation the person may edit the prompt and generate
// again. The sheet sends nothing itself; Generate hands the trimmed prompt to the caller.
class MediaRegenerateSheet : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MediaRegenerateSheetState)
    QML_UNCREATABLE("opened through MediaRegenerateSheet::show")
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString accent READ accent CONSTANT)
public:
    using Submit = std::function<void(QString)>;
    static constexpr const char *kViewUrl =
        "qrc:/Quarnhold/features/agent_chat/turn/sheets/MediaRegenerateSheetView.qml";

    MediaRegenerateSheet(QString prompt, QString kind, Submit submit, QObject *parent = nullptr);

    // Completes once the sheet has closed, whichever way.
    static QCoro::Task<> show(QString prompt, QString kind, Submit submit);

    QString prompt() const { return _prompt; }
    QString iconName() const { return iconFor(_kind); }
    QString accent() const;

    // A music note, a video camera, else a picture.
    static QString iconFor(const QString &kind);
    // By the colour theme (AppColorTheme's index).
    static QString accentFor(int colorTheme);
    // The prompt Generate would send: trimmed, none when blank.
    static std::optional<QString> sendable(const QString &text);

    // Closes the sheet and hands over the prompt; a blank prompt keeps the sheet open.
    Q_INVOKABLE bool generate(const QString &text);
    Q_INVOKABLE void cancel();

signals:
    void closeRequested();

private:
    QString _prompt;
    QString _kind;
    Submit _submit;
};

} // namespace qh
