#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The one option of a picker sheet: runs the pick and closes the sheet with its path (or
// with nothing). Made by ImagePopup for each sheet it opens.
class PickerSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ImagePopup")
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    using Pick = std::function<QCoro::Task<std::optional<QString>>()>;
    PickerSheetController(QString label, Pick pick, QObject *parent = nullptr);

    QString label() const { return _label; }
    // The option was tapped.
    Q_INVOKABLE void choose();

private:
    QCoro::Task<> run();
    QString _label;
    Pick _pick;
    bool _picking = false;
};

} // namespace qh
