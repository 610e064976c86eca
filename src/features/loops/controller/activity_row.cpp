/*
 * Turns a credit amount and a run's status into the short words of a card row, with the contract
 * tables supplying the wording.
 */
#include "features/loops/controller/activity_row.h"

#include <cmath>
#include "features/loops/controller/run_status_view.h"
#include "platform/json.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

QString ActivityRow::creditsLabel(double credits) {
    QString n;
    if (credits >= 10) {
        n = QString::number(std::llround(credits));
    } else if (credits >= 1) {
        n = QString::number(credits, 'f', 1);
        // 2.04 becomes "2.0" and then "2", while 2.5 keeps its decimal.
        if (n.endsWith(QLatin1String(".0"))) n.chop(2);
    } else {
        n = QString::number(credits, 'f', 2);
    }
    QString label = Contract::word(QStringLiteral("credits"), Json{{"n", toStd(n)}});
    // Tests the rounded text: 1.04 reads as singular, but 0.999 gives "1.00" and stays plural.
    if (n == QLatin1String("1")) {
        const qsizetype at = label.indexOf(QLatin1String("credits"));
        if (at >= 0) label.replace(at, 7, QStringLiteral("credit"));
    }
    return label;
}

QString ActivityRow::word(const RunStatusView &view) {
    if (view.key == QLatin1String("working")) return Contract::status(QStringLiteral("working")).label;
    return view.text;
}

} // namespace qh
