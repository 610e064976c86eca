/*
 * Tells how high an answer will be at a given width without making its blocks' items. One text
 * editor and one code text, loaded once from a small QML source, are filled with block after block
 * and asked for their implicit height, and answerHeight adds these up with the spacing between
 * blocks. A height of -1 means that it cannot be told this way, and 0 that nothing is drawn. Both
 * items are reused, so each measurement sets whatever an earlier one may have changed.
 */
#include "features/agent_chat/markdown/markdown_heights.h"
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QtDebug>
#include "common/app_fonts.h"
#include "features/agent_chat/markdown/agent_markdown_presenter.h"
#include "features/agent_chat/markdown/inline_span_document.h"
#include "features/agent_chat/markdown/markdown_cache.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

// The answer's editor and code text as AgentSpanText and AgentCodeBlock make them, but for
// what each block sets on them.
constexpr auto kMeasures = R"(import QtQuick
Item {
    property alias edit: edit
    property alias code: code
    TextEdit { id: edit; readOnly: true; textFormat: TextEdit.PlainText; wrapMode: TextEdit.Wrap }
    Text { id: code; textFormat: Text.PlainText; wrapMode: Text.NoWrap; lineHeight: 1.5 }
}
)";

// AgentMarkdown's stacking: its column's spacing, a list's, and the sizes it gives its blocks.
constexpr double kBlockSpacing = 8;
constexpr double kListSpacing = 4;
constexpr double kCodeFontSize = 13;
// Heights kept, bounded as the rendering cache is: by count, and by the characters of their keys.
constexpr qsizetype kKnownAnswers = 512;
constexpr qsizetype kKnownChars = 512 * 1024;

double headingSize(int level) {
    static constexpr double sizes[] = {22, 19, 17, 15, 15, 15};
    // Level 2 gives 19; a level below 1 is taken as 1 and one above 6 as 6.
    return sizes[std::clamp(level - 1, 0, 5)];
}

} // namespace

MarkdownHeights::MarkdownHeights(QQmlEngine *engine, QObject *parent) : QObject(parent), _engine(engine) {}

MarkdownHeights::~MarkdownHeights() = default;

MarkdownHeights *MarkdownHeights::create(QQmlEngine *engine, QJSEngine *) { return new MarkdownHeights(engine); }

bool MarkdownHeights::ready() {
    if (_edit && _code && _writer) return true;
    // Measures that loaded but lacked a part stay set, so later calls give up here. A failed load
    // leaves them null and is tried again at the next call.
    if (!_engine || _measures) return false;
    QQmlComponent component(_engine.data());
    component.setData(kMeasures, QUrl());
    _measures.reset(component.create());
    if (!_measures) {
        qWarning().noquote() << "[markdown] the height measures did not load:" << component.errorString();
        return false;
    }
    _edit = _measures->property("edit").value<QQuickItem *>();
    _code = _measures->property("code").value<QQuickItem *>();
    auto *document = _edit ? _edit->property("textDocument").value<QQuickTextDocument *>() : nullptr;
    if (!_edit || !_code || !document) return false;
    _editFont = _edit->property("font").value<QFont>();
    QFont codeFont = _code->property("font").value<QFont>();
    codeFont.setFamilies({AppFonts::monoFamily()});
    codeFont.setPixelSize(int(kCodeFontSize));
    _code->setProperty("font", codeFont);
    // A child of the measures, so it goes when they do. Made from C++, it has no classBegin call
    // and writes on every change at once.
    _writer = new InlineSpanDocument(_measures.get());
    _writer->setTarget(document);
    return true;
}

double MarkdownHeights::textHeight(const QVariant &spans, double width, double pixelSize, int weight, bool italic,
                                   double leftPadding, double topPadding) {
    // Emptied first, so that the changes below lay out nothing; written afresh each time, as
    // the writer skips runs equal to those it wrote last.
    _writer->setSpans(QVariant());
    // Starts from the font the editor was loaded with, so a heading's weight or a quote's italics
    // does not carry over to the next block.
    QFont font = _editFont;
    font.setPixelSize(int(pixelSize));
    font.setWeight(QFont::Weight(weight));
    if (italic) font.setItalic(true);
    if (_edit->property("font").value<QFont>() != font) _edit->setProperty("font", font);
    if (_edit->property("leftPadding").toReal() != leftPadding) _edit->setProperty("leftPadding", leftPadding);
    if (_edit->property("topPadding").toReal() != topPadding) _edit->setProperty("topPadding", topPadding);
    // Width and paddings are set before the spans, because the writer reads them from the view to
    // lay the text out at its final width.
    _edit->setWidth(width);
    _writer->setSpans(spans);
    return _edit->implicitHeight();
}

double MarkdownHeights::blockHeight(const RenderedBlock &block, int index, double width, double fontSize) {
    // value gives an empty line for a place out of range, so a block without texts is measured as
    // empty text.
    const auto spansOf = [&](qsizetype i) { return AgentMarkdownPresenter::spansToVariant(block.texts.value(i)); };
    switch (block.block.kind) {
    case MdType::paragraph:
        return textHeight(spansOf(0), width, fontSize, QFont::Normal, false, 0, 0);
    case MdType::heading: {
        const int level = block.block.level;
        // A level 3 heading that is not the first block is measured at 17 pixels, demi-bold, with
        // 8 above it; as the first block it gets no space above.
        return textHeight(spansOf(0), width, headingSize(level), level <= 2 ? QFont::Bold : QFont::DemiBold, false, 0, index > 0 ? 8 : 0);
    }
    case MdType::horizontalRule:
        return 9;
    case MdType::blockquote:
        // The quote's text is narrower than the answer: at a width of 300 it wraps at 282, and 12
        // is added to its height.
        return textHeight(spansOf(0), width - 18, fontSize, QFont::Normal, true, 0, 0) + 12;
    case MdType::unorderedList:
    case MdType::orderedList: {
        const double padding = block.block.kind == MdType::unorderedList ? 14 : 30;
        double height = 0;
        int shown = 0;
        for (qsizetype i = 0; i < block.texts.size(); ++i) {
            const double item = textHeight(spansOf(i), width, fontSize, QFont::Normal, false, padding, 0);
            // An item without height takes no spacing either. Three items of 20 give 20 + 4 + 20 +
            // 4 + 20 = 68.
            if (item <= 0) continue;
            height += (shown++ > 0 ? kListSpacing : 0) + item;
        }
        return height;
    }
    case MdType::codeBlock:
        _code->setProperty("text", block.block.content);
        // Code does not wrap, so the width plays no part: a text 60 high makes a block of 30 + 64
        // + 8 = 102.
        return 30 + (_code->implicitHeight() + 4) + 8;
    case MdType::table:
        // One table makes the whole answer's height unknown, as answerHeight stops at the first
        // negative block.
        return -1;
    }
    return -1;
}

double MarkdownHeights::answerHeight(const QString &text, double width, double fontSize, const QColor &color) {
    if (width <= 0) return -1;
    // The shown part is a prefix of the text, so equal sizes mean that nothing was cut.
    if (AgentMarkdownPresenter::shownPart(text, AgentMarkdownPresenter::kPartChars).size() != text.size()) return -1;
    // The width is part of the key, since the same text wraps to another height at another width.
    const QString key = platform::text::numberText(width) + u'|' + MarkdownCache::keyFor(text, fontSize, color);
    if (const auto it = _known.constFind(key); it != _known.cend()) return *it;
    const auto rendering = MarkdownCache::instance().build(text, fontSize, color);
    // Stays 0 for a blank text, and that result is kept as well; the -1 results return before
    // anything is stored.
    double height = 0;
    if (rendering) {
        if (!ready()) return -1;
        int shown = 0;
        for (qsizetype i = 0; i < rendering->blocks.size(); ++i) {
            const double block = blockHeight(rendering->blocks[i], int(i), width, fontSize);
            if (block < 0) return -1;
            if (block == 0) continue;
            height += (shown++ > 0 ? kBlockSpacing : 0) + block;
        }
    }
    // When either bound is reached the whole store is emptied, unlike the rendering cache, which
    // drops its oldest entries one by one.
    if (_known.size() >= kKnownAnswers || _knownChars + key.size() > kKnownChars) {
        _known.clear();
        _knownChars = 0;
    }
    if (key.size() <= kKnownChars) {
        _known.insert(key, height);
        _knownChars += key.size();
    }
    return height;
}

} // namespace qh
