#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The desktop's spacing steps in logical pixels. Blocks that stand one above the other keep
// one of these between them, so no card ends flush against its neighbour.
class ZqDtSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int xs MEMBER xs CONSTANT)
    Q_PROPERTY(int sm MEMBER sm CONSTANT)
    Q_PROPERTY(int md MEMBER md CONSTANT)
    Q_PROPERTY(int lg MEMBER lg CONSTANT)
    Q_PROPERTY(int xl MEMBER xl CONSTANT)

public:
    using QObject::QObject;

    static constexpr int xs = 4;
    static constexpr int sm = 8;
    static constexpr int md = 12;
    static constexpr int lg = 16;
    static constexpr int xl = 24;
};

} // namespace qh
