/*
 * Turns an answer's text, base font size and colour into the rows of a list model. The property
 * setters store their value, signal it and go through rebuild, which cuts the text to the current
 * limit, asks MarkdownCache for the rendering of that part and replaces the rows. Between
 * classBegin and componentComplete rebuild returns at once, so the setters only store. hiddenChars
 * is derived from the full and the shown text, so code that changes either one reads it before and
 * after to decide on the signal.
 */
#include "features/agent_chat/markdown/agent_markdown_presenter.h"
#include "features/agent_chat/markdown/markdown_cache.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

QString markdownKindName(MdType kind) {
    switch (kind) {
    case MdType::paragraph: return QStringLiteral("paragraph");
    case MdType::heading: return QStringLiteral("heading");
    case MdType::horizontalRule: return QStringLiteral("horizontalRule");
    case MdType::blockquote: return QStringLiteral("blockquote");
    case MdType::unorderedList: return QStringLiteral("unorderedList");
    case MdType::orderedList: return QStringLiteral("orderedList");
    case MdType::codeBlock: return QStringLiteral("codeBlock");
    case MdType::table: return QStringLiteral("table");
    }
    return {};
}

} // namespace

// The order is shared with value, whose case n answers the nth name here: a role added or moved
// has to change in both.
QList<QByteArray> MarkdownBlockRow::roleNames() { return {"kind", "level", "texts", "rows", "code", "meta", "diff"}; }

QVariant MarkdownBlockRow::value(int position) const {
    switch (position) {
    case 0: return markdownKindName(block.block.kind);
    case 1: return block.block.level;
    case 2: {
        QVariantList out;
        for (const SpanLine &line : block.texts) out.append(AgentMarkdownPresenter::spansToVariant(line));
        return out;
    }
    case 3: {
        QVariantList out;
        for (const auto &row : block.rows) {
            QVariantList cells;
            for (const SpanLine &cell : row) cells.append(AgentMarkdownPresenter::spansToVariant(cell));
            // Wrapped in a QVariant so the row stays one entry: appending a bare list would join
            // its cells to the outer list, making two rows of three cells six entries.
            out.append(QVariant(cells));
        }
        return out;
    }
    case 4: return block.block.kind == MdType::codeBlock ? block.block.content : QString();
    case 5: return block.block.meta.value_or(QString());
    case 6: return block.diff;
    }
    return {};
}

AgentMarkdownPresenter::AgentMarkdownPresenter(QObject *parent)
    : QObject(parent), _blocks(std::make_unique<platform::KeyedListModel<MarkdownBlockRow>>()) {}

void AgentMarkdownPresenter::setText(const QString &text) {
    if (text == _text) return;
    // Read before _text changes, since the count is computed from it.
    const int wasHidden = hiddenChars();
    _text = text;
    emit textChanged();
    // A long answer streaming on past its drawn part changes nothing drawn.
    if (_blocks->count() > 0 && shownPart(_text, _limit) == _shownText) {
        if (wasHidden != hiddenChars()) emit hiddenCharsChanged();
        return;
    }
    rebuild();
}

void AgentMarkdownPresenter::setFontSize(double size) {
    if (size == _fontSize) return;
    _fontSize = size;
    emit fontSizeChanged();
    rebuild();
}

void AgentMarkdownPresenter::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    rebuild();
}

QString AgentMarkdownPresenter::shownPart(const QString &text, qsizetype limit) {
    if (text.size() <= limit) return text;
    // Searching from limit - 2 keeps both line breaks inside the limit. A cut below half the
    // limit, or -1 for no match, is refused as too short: with a limit of 32768, a blank line at
    // 10000 is passed over for a line break at 30000.
    qsizetype cut = text.lastIndexOf(QLatin1String("\n\n"), limit - 2);
    if (cut < limit / 2) cut = text.lastIndexOf(QLatin1Char('\n'), limit - 1);
    if (cut < limit / 2) return platform::text::cutUtf16(text, limit);
    return text.left(cut);
}

QString AgentMarkdownPresenter::moreLabel() const {
    const int hidden = hiddenChars();
    if (hidden <= 0) return {};
    const double kib = hidden / 1024.0;
    // Under half a KB rounds to 0, so at least 1 is shown; 1536 KB reads as 1.5 MB.
    return kib < 1024 ? QStringLiteral("Show more (%1 KB left)").arg(qMax(1, qRound(kib)))
                      : QStringLiteral("Show more (%1 MB left)").arg(kib / 1024.0, 0, 'f', 1);
}

void AgentMarkdownPresenter::showMore() {
    if (hiddenChars() <= 0) return;
    // Counted from what is shown, not from the old limit: a part cut at 30000 makes the next limit
    // 62768.
    _limit = _shownText.size() + kPartChars;
    rebuild();
}

void AgentMarkdownPresenter::componentComplete() {
    _building = false;
    rebuild();
}

void AgentMarkdownPresenter::rebuild() {
    if (_building) return;
    const bool wasEmpty = empty();
    const int wasHidden = hiddenChars();
    _shownText = shownPart(_text, _limit);
    std::vector<MarkdownBlockRow> rows;
    // A blank text has no rendering; the rows then stay empty and replaceAll clears the list.
    if (const auto rendering = MarkdownCache::instance().build(_shownText, _fontSize, _color)) {
        for (qsizetype i = 0; i < rendering->blocks.size(); ++i) {
            const RenderedBlock &b = rendering->blocks[i];
            // A paragraph at place 2 that turns into a table goes from b2:paragraph to b2:table
            // and so counts as another row.
            rows.push_back({QStringLiteral("b%1:%2").arg(i).arg(markdownKindName(b.block.kind)), b});
        }
    }
    _blocks->replaceAll(std::move(rows));
    if (wasEmpty != empty()) emit emptyChanged();
    if (wasHidden != hiddenChars()) emit hiddenCharsChanged();
}

} // namespace qh
