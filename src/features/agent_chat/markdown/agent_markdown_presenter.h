#pragma once
#include <QAbstractItemModel>
#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include "features/agent_chat/markdown/markdown_rendering.h"
#include "platform/models/keyed_list_model.h"

namespace qh {

// One drawn block of an answer as a list row. The key holds the block's place and kind, so
// a streaming answer updates the blocks it grows in place and keeps the others' delegates.
struct MarkdownBlockRow {
    QString id;
    RenderedBlock block;

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
    bool operator==(const MarkdownBlockRow &) const = default;
};

// Feeds the answer view: the text in a base size and colour becomes keyed block rows, built
// through the process-wide rendering cache.
class AgentMarkdownPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QAbstractItemModel *blocks READ blocks CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    explicit AgentMarkdownPresenter(QObject *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    double fontSize() const { return _fontSize; }
    void setFontSize(double size);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    QAbstractItemModel *blocks() const { return _blocks.get(); }
    bool empty() const { return _blocks->count() == 0; }

    // Span lists as QML reads them.
    static QVariantList spansToVariant(const SpanLine &spans);

signals:
    void textChanged();
    void fontSizeChanged();
    void colorChanged();
    void emptyChanged();

private:
    void rebuild();

    QString _text;
    double _fontSize = 15;
    QColor _color = Qt::white;
    std::unique_ptr<platform::KeyedListModel<MarkdownBlockRow>> _blocks;
};

} // namespace qh
