/*
 * Lets QML bind to the grid arithmetic: it writes the five inputs and reads columns and tile size,
 * which are computed on demand. Input and result properties share one signal, so a change to one
 * input makes bindings on the results read again.
 */
#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The media grid layout as QML reads it: zqMediaGridDelegate's columns and tile size for the
// width the grid is given.
class ZqMediaGridLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double aspectRatio MEMBER _aspectRatio NOTIFY layoutChanged)
    Q_PROPERTY(double crossAxisSpacing MEMBER _crossAxisSpacing NOTIFY layoutChanged)
    Q_PROPERTY(double maxTileWidth MEMBER _maxTileWidth NOTIFY layoutChanged)
    Q_PROPERTY(double mainAxisSpacing MEMBER _mainAxisSpacing NOTIFY layoutChanged)
    Q_PROPERTY(double width MEMBER _width NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double tileWidth READ tileWidth NOTIFY layoutChanged)
    Q_PROPERTY(double tileHeight READ tileHeight NOTIFY layoutChanged)
public:
    explicit ZqMediaGridLayout(QObject *parent = nullptr) : QObject(parent) {}

    int columns() const;
    double tileWidth() const;
    double tileHeight() const;

signals:
    // Emitted by the setters moc generates for the MEMBER properties, when the written value
    // differs.
    void layoutChanged();

private:
    double _aspectRatio = 1;
    double _crossAxisSpacing = 0;
    double _maxTileWidth = 0;
    double _mainAxisSpacing = 0;
    // Until a width is set, the result is one column with tiles 0 wide.
    double _width = 0;
};

} // namespace qh
