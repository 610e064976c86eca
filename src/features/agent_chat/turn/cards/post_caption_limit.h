#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <QQuickTextDocument>

namespace qh {

// The per-platform caption limits of a post under review, counted in the characters a person
// sees (grapheme clusters), and the meter under the caption.
class PostCaptionLimit {
public:
    PostCaptionLimit() = delete;

    struct Active {
        QString platform;
        int limit = 0;
        bool operator==(const Active &) const = default;
    };
    struct Meter {
        bool visible = false;
        // "" within the limit, else "10 characters over the Instagram limit — trim to publish".
        QString warning;
        // "2150 of 2,200 · ".
        QString count;
        // The platform's name after the count, only within the limit.
        QString platformName;
        // "over", "near" (past 90 %) or "fine".
        QString level;
        bool operator==(const Meter &) const = default;
    };

    static int graphemeCount(const QString &text);
    // The UTF-16 position where the grapheme after the first `count` ones starts.
    static int graphemeOffset(const QString &text, int count);
    static std::optional<int> limitOf(const QString &platform);
    // The smallest limit of the chosen platforms; the one added first on a tie.
    static std::optional<Active> activeLimit(const QStringList &platforms);
    static QString platformLabel(const QString &platform);
    static bool usesTitle(const QStringList &platforms);
    static Meter meter(const QString &caption, const std::optional<Active> &active);
};

// Draws the over-limit run of the caption in the error colour on a light wash, underlined.
class CaptionLimitHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ quickDocument WRITE setQuickDocument NOTIFY documentChanged)
    // Characters allowed; 0 or less for none.
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(QColor errorColor READ errorColor WRITE setErrorColor NOTIFY errorColorChanged)
public:
    explicit CaptionLimitHighlighter(QObject *parent = nullptr);

    QQuickTextDocument *quickDocument() const { return _quick; }
    void setQuickDocument(QQuickTextDocument *document);
    int limit() const { return _limit; }
    void setLimit(int limit);
    QColor errorColor() const { return _error; }
    void setErrorColor(const QColor &color);

    // The UTF-16 position where the over-limit run starts in the whole text, or -1.
    static int overStart(const QString &text, int limit);

signals:
    void documentChanged();
    void limitChanged();
    void errorColorChanged();

protected:
    void highlightBlock(const QString &text) override;

private:
    QPointer<QQuickTextDocument> _quick;
    int _limit = 0;
    QColor _error = QColor(0xFF, 0x6B, 0x6B);
    // Computed once per pass over the document.
    int _overStart = -1;
    int _passRevision = -1;
};

} // namespace qh
