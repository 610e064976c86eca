#pragma once
#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace qh {

class InlineSpanDocument;
struct RenderedBlock;

// The height an answer's markdown (AgentMarkdown) will have at a width, found without making
// it: each text laid out in one kept editor, each code block's code in one kept text, stacked
// as the answer's column stacks its blocks. A thread that makes a row while the person
// scrolls shows it at this height at once and makes its blocks over the next frames. -1 where
// it cannot say: a table, or an answer too long to be drawn whole.
class MarkdownHeights : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit MarkdownHeights(QQmlEngine *engine, QObject *parent = nullptr);
    ~MarkdownHeights() override;
    static MarkdownHeights *create(QQmlEngine *engine, QJSEngine *);

    // The answer's height as AgentMarkdown draws `text` at `width` in a base size and colour.
    Q_INVOKABLE double answerHeight(const QString &text, double width, double fontSize, const QColor &color);

private:
    bool ready();
    double blockHeight(const RenderedBlock &block, int index, double width, double fontSize);
    double textHeight(const QVariant &spans, double width, double pixelSize, int weight, bool italic, double leftPadding,
                      double topPadding);

    QPointer<QQmlEngine> _engine;
    std::unique_ptr<QObject> _measures;
    QQuickItem *_edit = nullptr;
    QQuickItem *_code = nullptr;
    InlineSpanDocument *_writer = nullptr;
    QFont _editFont;
    QHash<QString, double> _known;
    qsizetype _knownChars = 0;
};

} // namespace qh
