#pragma once
#include <QList>
#include <QString>
#include "features/requests/request_model.h"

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

    RequestFooterLayout() = delete;

    // The line under the buttons: the request's own, else "Nothing runs until you answer."
    // for an open approval with no notice and no editable words.
    static QString footnote(const RequestModel &effective);
    static Layout full(const RequestModel &effective, double width, bool narrowWindow);
    // 44 in a window narrower than 600, else 36.
    static int rowButtonHeight(bool narrowWindow) { return narrowWindow ? 44 : 36; }
};

} // namespace qh
