/*
 * Splits a text into lines, gathers them into blocks in source order, and later gives those blocks
 * their inline spans. A table is tried first at each line outside code because it needs to look
 * one line ahead; other lines go through MdParser::line, where the first matching rule takes the
 * line. Plain lines wait in the pending paragraph, so whatever starts a new block must flush them
 * before it appends, or the text would land after the block that follows it. The blocks hold raw
 * markdown until render runs the inline pass over them.
 */
#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/turn/steps/diff_block_format.h"
#include "platform/text/ecma_regex.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

const EcmaRegex &mdSeparatorRow() {
    static const EcmaRegex re(QStringLiteral(R"(^\|[\s:\-\|]+\|$)"));
    return re;
}
const EcmaRegex &mdRule() {
    static const EcmaRegex re(QStringLiteral(R"(^[\s]*[-*_]{3,}[\s]*$)"));
    return re;
}
const EcmaRegex &mdHeading() {
    static const EcmaRegex re(QStringLiteral(R"(^(#{1,6})\s+(.+)$)"));
    return re;
}
const EcmaRegex &mdBullet() {
    static const EcmaRegex re(QStringLiteral(R"(^[\s]*[-*]\s+(.+)$)"));
    return re;
}
const EcmaRegex &mdNumbered() {
    static const EcmaRegex re(QStringLiteral(R"(^[\s]*(\d+)\.\s+(.+)$)"));
    return re;
}

// Three characters are the least that leave something between the two pipes, so "|" and "||" are
// not rows.
bool mdIsTableRow(const QString &line) {
    const QString t = ChatTrim::trim(line);
    return t.size() >= 3 && t.startsWith(u'|') && t.endsWith(u'|');
}

bool mdIsSeparatorRow(const QString &line) {
    if (!mdIsTableRow(line)) return false;
    const QString t = ChatTrim::trim(line);
    // The pattern alone would also accept a row of blanks or colons such as "| |", so a dash is
    // required as well.
    return t.contains(u'-') && mdSeparatorRow().hasMatch(t);
}

QStringList mdCells(const QString &line) {
    const QString t = ChatTrim::trim(line);
    // The outer pipes are cut off before the split, or each row would gain an empty cell at both
    // ends. Empty inner cells stay: "|a||b|" gives "a", "" and "b".
    QStringList cells = t.mid(1, t.size() - 2).split(u'|');
    for (QString &c : cells) c = ChatTrim::trim(c);
    return cells;
}

// Parser state of one text.
struct MdParser {
    QList<MdBlock> out;
    QStringList paragraph;
    bool inCode = false;
    QStringList code;
    // The text after the opening fence, held until closeCode moves it into the block's meta.
    QString language;

    void flushParagraph() {
        if (paragraph.isEmpty()) return;
        const QString text = ChatTrim::trim(paragraph.join(u'\n'));
        paragraph.clear();
        if (!text.isEmpty()) out.append(MdBlock::of(MdType::paragraph, text));
    }

    // Adds an item to the last block when it is a list of this kind and nothing is pending.
    void addItem(MdType kind, const QString &item) {
        // A blank line appends no block, so "- a", a blank line and "- b" still make one list.
        // Pending paragraph text means something stood between the items, and a new list starts
        // after it.
        if (!out.isEmpty() && out.last().kind == kind && paragraph.isEmpty()) {
            out.last().items.append(item);
            return;
        }
        flushParagraph();
        MdBlock b = MdBlock::of(kind);
        b.items.append(item);
        out.append(b);
    }

    void closeCode() {
        MdBlock b = MdBlock::of(MdType::codeBlock, code.join(u'\n'));
        b.meta = language;
        out.append(b);
        code.clear();
        language.clear();
        inCode = false;
    }

    // Rule 1; the index of the line that ended the table, or -1 when this is no table.
    qsizetype table(const QStringList &lines, qsizetype i) {
        // Called outside code only. The header and the separator must be on adjacent lines;
        // without the separator the line is left to the other rules.
        if (i + 1 >= lines.size() || !mdIsTableRow(lines[i]) || !mdIsSeparatorRow(lines[i + 1])) return -1;
        flushParagraph();
        MdBlock b = MdBlock::of(MdType::table);
        // The header becomes item 0, which render relies on for the column count. The separator
        // row is not stored.
        b.items.append(mdCells(lines[i]).join(MdBlock::CellSeparator));
        qsizetype j = i + 2;
        for (; j < lines.size() && mdIsTableRow(lines[j]) && !mdIsSeparatorRow(lines[j]); ++j)
            b.items.append(mdCells(lines[j]).join(MdBlock::CellSeparator));
        out.append(b);
        return j;
    }

    void line(const QString &l) {
        // Inside code no other rule is tried, so blank lines, headings and pipes are kept as they
        // stand. A closing fence may have more text after it.
        if (inCode) {
            if (ChatTrim::right(l).startsWith(QLatin1String("```"))) closeCode();
            else code.append(l);
            return;
        }
        const QString lt = ChatTrim::left(l);
        if (lt.startsWith(QLatin1String("```"))) {
            flushParagraph();
            language = ChatTrim::trim(lt.mid(3));
            inCode = true;
            return;
        }
        if (mdRule().hasMatch(l)) {
            flushParagraph();
            out.append(MdBlock::of(MdType::horizontalRule));
            return;
        }
        // The hashes must start the line and be followed by white space: "## Plan" is level 2,
        // while "#plan" stays paragraph text.
        if (const auto m = mdHeading().match(l); m.hasMatch()) {
            flushParagraph();
            out.append(MdBlock::of(MdType::heading, ChatTrim::trim(m.captured(2)), int(m.capturedLength(1))));
            return;
        }
        if (lt.startsWith(QLatin1String("> ")) || lt == QLatin1String(">")) {
            // A lone ">" adds an empty line to the quote instead of ending it.
            const QString quoted = lt.size() > 1 ? lt.mid(2) : QString();
            if (!out.isEmpty() && out.last().kind == MdType::blockquote && paragraph.isEmpty()) {
                out.last().items.append(quoted);
            } else {
                flushParagraph();
                MdBlock b = MdBlock::of(MdType::blockquote);
                b.items.append(quoted);
                out.append(b);
            }
            return;
        }
        if (const auto m = mdBullet().match(l); m.hasMatch()) {
            addItem(MdType::unorderedList, ChatTrim::trim(m.captured(1)));
            return;
        }
        if (const auto m = mdNumbered().match(l); m.hasMatch()) {
            addItem(MdType::orderedList, ChatTrim::trim(m.captured(2)));
            return;
        }
        if (ChatTrim::trim(l).isEmpty()) flushParagraph();
        else paragraph.append(l);
    }
};

} // namespace

QList<MdBlock> AgentChatUIElements::parseMarkdownBlocks(const QString &text) {
    const QStringList lines = text.split(u'\n');
    MdParser p;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!p.inCode) {
            const qsizetype next = p.table(lines, i);
            if (next >= 0) {
                i = next;  // the stopping line is examined again
                continue;
            }
        }
        p.line(lines[i]);
        ++i;
    }
    // A fence left open at the end of the text still gives a code block with the lines seen so
    // far. One that is the very last line has no lines and gives no block.
    if (p.inCode && !p.code.isEmpty()) p.closeCode();
    p.flushParagraph();
    return p.out;
}

bool AgentChatUIElements::isDraftMarkerBlock(const MdBlock &block) {
    if (block.kind != MdType::paragraph && block.kind != MdType::heading) return false;
    QString t = block.content;
    // Emphasis marks are removed first, so "**POST** _DRAFT_" is recognised too.
    t.remove(u'*').remove(u'_').remove(u'~').remove(u'`');
    t = ChatTrim::trim(t);
    if (t.isEmpty() || !t.contains(QLatin1String("POST DRAFT"), Qt::CaseInsensitive)) return false;
    // A paragraph over 120 characters that mentions the words is kept as real text; a heading
    // counts at any length.
    return block.kind == MdType::heading || t.size() <= 120;
}

bool AgentChatUIElements::isDiffFence(const MdBlock &block) {
    const QString lang = ChatTrim::trim(block.meta.value_or(QString())).toLower();
    if (lang == QLatin1String("diff") || lang == QLatin1String("patch") || lang == QLatin1String("udiff")) return true;
    // A named language other than the three above settles the matter: content is looked at only
    // when the fence names none.
    return lang.isEmpty() && DiffBlockFormat::looksLikeDiff(block.content);
}

MarkdownRendering AgentChatUIElements::render(const QList<MdBlock> &blocks) {
    MarkdownRendering out;
    for (const MdBlock &b : blocks) {
        // Skipped blocks leave no gap, so positions in the result can differ from those in the
        // input list.
        if (isDraftMarkerBlock(b)) continue;
        RenderedBlock r;
        r.block = b;
        switch (b.kind) {
        case MdType::paragraph:
        case MdType::heading:
            r.texts.append(parseHtmlToSpans(b.content));
            break;
        case MdType::blockquote:
            // The quote lines are parsed as one text, so bold opened on one line can close on the
            // next.
            r.texts.append(parseHtmlToSpans(b.items.join(u'\n')));
            break;
        case MdType::unorderedList:
        case MdType::orderedList:
            for (const QString &item : b.items) r.texts.append(parseHtmlToSpans(item));
            break;
        case MdType::table: {
            if (b.items.isEmpty()) break;
            const qsizetype columns = b.items.first().split(MdBlock::CellSeparator).size();
            for (const QString &row : b.items) {
                QStringList cells = row.split(MdBlock::CellSeparator);
                // Under a three-column header, a row of two cells gains an empty third and a row
                // of five loses its last two.
                cells.resize(columns);
                QList<SpanLine> line;
                for (const QString &c : cells) line.append(parseHtmlToSpans(c));
                r.rows.append(line);
            }
            break;
        }
        case MdType::codeBlock:
            r.diff = isDiffFence(b);
            break;
        case MdType::horizontalRule:
            break;
        }
        out.blocks.append(r);
    }
    return out;
}

} // namespace qh
