#pragma once
#include <QAbstractItemModel>
#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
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
class AgentMarkdownPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QAbstractItemModel *blocks READ blocks CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    // A very long answer is drawn a part at a time: the characters not drawn yet.
    Q_PROPERTY(int hiddenChars READ hiddenChars NOTIFY hiddenCharsChanged)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY hiddenCharsChanged)
public:
    // How much of an answer is drawn at first, and how much more each Show more adds: a part
    // of some ten screens, so that a reply of megabytes does not make its thousands of blocks
    // at once.
    static constexpr qsizetype kPartChars = 32 * 1024;
    explicit AgentMarkdownPresenter(QObject *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    double fontSize() const { return _fontSize; }
    void setFontSize(double size);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    QAbstractItemModel *blocks() const { return _blocks.get(); }
    bool empty() const { return _blocks->count() == 0; }
    int hiddenChars() const { return int(_text.size() - _shownText.size()); }
    QString moreLabel() const;
    // Draws the next part of a long answer.
    Q_INVOKABLE void showMore();

    // Made in QML, the blocks are built once, when the text, size and colour are all set.
    void classBegin() override { _building = true; }
    void componentComplete() override;

    // The part of text drawn when at most limit characters are: cut at the last blank line
    // before the limit (else the last line break, else the limit itself, never inside a
    // surrogate pair).
    static QString shownPart(const QString &text, qsizetype limit);

    // A span list as QML passes it to a view's document.
    static QVariant spansToVariant(const SpanLine &spans) { return QVariant::fromValue(SpanLineValue{spans}); }

signals:
    void textChanged();
    void fontSizeChanged();
    void colorChanged();
    void emptyChanged();
    void hiddenCharsChanged();

private:
    void rebuild();

    QString _text;
    QString _shownText;
    qsizetype _limit = kPartChars;
    double _fontSize = 15;
    QColor _color = Qt::white;
    std::unique_ptr<platform::KeyedListModel<MarkdownBlockRow>> _blocks;
    bool _building = false;
};

} // namespace qh
