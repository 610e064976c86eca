#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qh {

// The two buttons of a verification dialog: the caller's callbacks when given, else closing
// the dialog with true (primary) or false (secondary). Also its size rules.
class VerificationDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by CustomDialogs")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString primaryLabel READ primaryLabel CONSTANT)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel CONSTANT)
public:
    struct Options {
        QString title, message, primaryLabel, secondaryLabel;
        std::function<void()> onPrimaryButtonPressed;
        std::function<void()> onSecondaryButtonPressed;
    };
    explicit VerificationDialogController(Options options, QObject *parent = nullptr);

    void setModalId(int id) { _modalId = id; }
    QString title() const { return _o.title; }
    QString message() const { return _o.message; }
    QString primaryLabel() const { return _o.primaryLabel; }
    QString secondaryLabel() const { return _o.secondaryLabel; }

    Q_INVOKABLE void primaryPressed();
    Q_INVOKABLE void secondaryPressed();

    // 0.85 of the screen below 600 wide, else 400.
    Q_INVOKABLE static double widthFor(double screenWidth);
    Q_INVOKABLE static double maxHeightFor(double screenHeight) { return 0.8 * screenHeight; }

private:
    Options _o;
    int _modalId = 0;
};

} // namespace qh
