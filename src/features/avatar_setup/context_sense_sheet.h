#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace qh {

// Opens the context-sense sheet (the notification settings' "Sense my day").
class ContextSenseSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr const char *Source = "qrc:/Quarnhold/features/avatar_setup/ContextSenseSheetView.qml";
    explicit ContextSenseSheet(QObject *parent = nullptr) : QObject(parent) {}

    // Completes when the sheet closes.
    static QCoro::Task<> open();
    Q_INVOKABLE void show();
};

} // namespace qh
