#pragma once
#include <QList>
#include <QString>
#include <functional>
#include "services/requests/request_model.h"

namespace qh {

// Where the answer controls of a request card go: the footnote, and the order and shape of
// the buttons for the width at hand. Pure.
class RequestFooterLayout {
public:
    static constexpr int NarrowBelow = 440;

    enum class Shape { wideRow, halves, column };

    struct Layout {
        Shape shape = Shape::wideRow;
        // Left to right for a row, top to bottom for a column.
        QList<RequestButton> main;
        QList<RequestButton> quiet;
        bool hasSend = false;
        // The send button is outlined when a primary button is already there.
        bool sendOutlined = false;
        int buttonHeight = 36;
    };

    // A board row's answer area beside its meta text.
    struct RowLayout {
        // The meta text and the buttons share one line; else the buttons go in halves below.
        bool oneLine = true;
        double inset = 0;
        // Left to right.
        QList<RequestButton> buttons;
        // One line: the most the buttons together may take.
        double buttonsMaxWidth = 0;
    };
    // The width of a text in "Urbanist" at a pixel size and weight (400 regular, 500 medium,
    // 600 semibold).
    using Measure = std::function<double(const QString &text, double pixelSize, int weight)>;

    RequestFooterLayout() = delete;

    // The line under the buttons: the request's own, else "Nothing runs until you answer."
    // for an open approval with no notice and no editable words.
    static QString footnote(const RequestModel &effective);
    static Layout full(const RequestModel &effective, double width, bool narrowWindow);
    // A row's buttons (never quiet ones) in one row at the end, the first at the right end.
    static Layout row(const RequestModel &effective);
    static RowLayout rowWithMeta(const RequestModel &effective, double width, bool hasFace, const QString &meta,
                                 const Measure &measure);
    // The measure of the embedded Urbanist at a text scale.
    static Measure urbanist(double textScale);
    // 44 in a window narrower than 600, else 36.
    static int rowButtonHeight(bool narrowWindow) { return narrowWindow ? 44 : 36; }
};

} // namespace qh
