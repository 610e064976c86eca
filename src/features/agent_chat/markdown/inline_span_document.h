#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QQuickTextDocument>

namespace qh {

// Writes a span list into a read-only TextEdit's document as character formats, so answer
// text is styled without any markup being parsed. Links become anchors; what opens them is
// the view's linkActivated, which goes through ChatLinks.
class InlineSpanDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *target READ target WRITE setTarget NOTIFY targetChanged)
    // The runs, as AgentMarkdownPresenter hands them out (a SpanLineValue).
    Q_PROPERTY(QVariant spans READ spans WRITE setSpans NOTIFY spansChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The run count and the plain text last written (for views that need them, and tests).
    Q_PROPERTY(int runCount READ runCount NOTIFY written)
public:
    explicit InlineSpanDocument(QObject *parent = nullptr);

    QQuickTextDocument *target() const { return _target; }
    void setTarget(QQuickTextDocument *target);
    QVariant spans() const { return _spans; }
    void setSpans(const QVariant &spans);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    int runCount() const { return _runs; }

    // Made in QML, the document is written once, when its target, spans and colour are all
    // set: each write lays the text out anew.
    void classBegin() override { _building = true; }
    void componentComplete() override;

signals:
    void targetChanged();
    void spansChanged();
    void colorChanged();
    void written();

private:
    void fill();

    QPointer<QQuickTextDocument> _target;
    QVariant _spans;
    QColor _color = Qt::white;
    int _runs = 0;
    bool _building = false;
};

} // namespace qh
