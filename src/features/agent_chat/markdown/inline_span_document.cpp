#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include "features/agent_chat/markdown/inline_span_document.h"
#include "common/app_fonts.h"
#include "features/agent_chat/markdown/markdown_rendering.h"

namespace qh {

InlineSpanDocument::InlineSpanDocument(QObject *parent) : QObject(parent) {}

void InlineSpanDocument::setTarget(QQuickTextDocument *target) {
    if (target == _target) return;
    _target = target;
    emit targetChanged();
    fill();
}

void InlineSpanDocument::setSpans(const QVariant &spans) {
    if (spans == _spans) return;
    _spans = spans;
    emit spansChanged();
    fill();
}

void InlineSpanDocument::setColor(const QColor &color) {
    if (color == _color) return;
    _color = color;
    emit colorChanged();
    fill();
}

void InlineSpanDocument::componentComplete() {
    _building = false;
    fill();
}

void InlineSpanDocument::fill() {
    if (_building || !_target || !_target->textDocument()) return;
    QTextDocument *doc = _target->textDocument();
    // Qt 6.4 cannot swap a TextEdit's document: clear and refill the one it has, as one edit
    // (the view lays the text out once, not at each run) that nothing can undo.
    doc->setUndoRedoEnabled(false);
    // The view gives its document its own base address as it completes, and a new address lays
    // the whole text out again: the text is written under that address from the start.
    if (QObject *view = _target->parent()) {
        const QUrl base = view->property("baseUrl").toUrl();
        if (base.isValid()) doc->setBaseUrl(base);
        // A wrapping view of a known width lays its text out at that width: the runs below are
        // laid out once, at it, and the view leaves a document of its own width alone.
        const qreal width = view->property("width").toReal() - view->property("leftPadding").toReal() - view->property("rightPadding").toReal();
        if (view->property("wrapMode").toInt() != 0 && width > 0 && doc->textWidth() != width) doc->setTextWidth(width);
    }
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    _runs = 0;
    const SpanLine spans = _spans.value<SpanLineValue>().spans;
    for (const InlineSpan &s : spans) {
        if (s.text.isEmpty()) continue;
        QTextCharFormat f;
        // Colours as their #AARRGGBB names give them: what the view drew when they came as names.
        f.setForeground(s.color ? QColor(s.color->name(QColor::HexArgb)) : _color);
        if (s.weight && *s.weight > 0) f.setFontWeight(*s.weight);
        // Only what a span sets: the rest comes from the view's own font (a quote's italics).
        if (s.italic) f.setFontItalic(true);
        if (s.decoration == InlineSpan::Decoration::underline) f.setFontUnderline(true);
        if (s.decoration == InlineSpan::Decoration::lineThrough) f.setFontStrikeOut(true);
        if (s.decorationColor) f.setUnderlineColor(QColor(s.decorationColor->name(QColor::HexArgb)));
        if (s.code) {
            f.setFontFamilies({AppFonts::monoFamily()});
            f.setBackground(QColor(0x9E, 0x9E, 0x9E, 51));
        }
        if (!s.href.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(s.href);
        }
        cursor.insertText(s.text, f);
        ++_runs;
    }
    cursor.endEditBlock();
    emit written();
}

} // namespace qh
