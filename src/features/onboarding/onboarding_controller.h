#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include "platform/registry/registry.h"

namespace qh {

// The intro pager: six pages, the current page index, and the button that steps through them
// and ends on the welcome screen.
class OnboardingController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("found in the service registry")
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageIndexChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(QVariantList pages READ pages CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY pageIndexChanged)

public:
    struct IntroPage {
        QString title;
        QString sentence;
        QString tallPicture;
        QString widePicture;
        // The page's own artwork, drawn in code (the named pictures are not shipped): a Material
        // icon in a glow of one colour.
        QString glyph;
        QString glow;
    };
    static const QList<IntroPage> &introPages();

    explicit OnboardingController(QObject *parent = nullptr);

    int pageIndex() const { return _pageIndex; }
    // The pager reports the page it settled on; out-of-range values are ignored.
    void setPageIndex(int index);
    int pageCount() const { return int(introPages().size()); }
    QVariantList pages() const;
    // "get_started" on the last page, "next" before it, translated.
    QString buttonLabel() const;
    bool onLastPage() const { return _pageIndex >= pageCount() - 1; }

    // Next page, or the welcome screen from the last one.
    Q_INVOKABLE void next();

signals:
    void pageIndexChanged();

private:
    int _pageIndex = 0;
};

} // namespace qh
