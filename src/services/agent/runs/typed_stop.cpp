#include "services/agent/runs/typed_stop.h"
#include "platform/registry/process_instance.h"
#include <stdexcept>
#include "platform/text/ecma_regex.h"
#include "services/agent/runs/run_context.h"

namespace qh {

using platform::text::EcmaRegex;

bool isPlainStop(const QString &text) {
    QString t = text;
    t.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    static const EcmaRegex space(QStringLiteral("\\s+"), EcmaRegex::Global);
    t = space.replace(t, QStringLiteral(" ")).trimmed();
    if (t.isEmpty() || t.size() > 60) return false;
    static const EcmaRegex stop(
        QStringLiteral("^(?:ok(?:ay)?[,.!]?\\s+|no[,.!]?\\s+|please[,.]?\\s+|hey[,.]?\\s+|wait[,.!]?\\s+)*"
                       "(?:(?:please\\s+)?(?:stop|cancel|halt|abort)(?:\\s+(?:it|this|that|now|here|everything|all|"
                       "the video|the job|the task|making it|making the video|right now|please))*|"
                       "(?:please\\s+)?(?:do not|don't|dont)\\s+(?:continue|go on|carry on|keep going)|"
                       "that's enough|thats enough|enough)(?:[,.]?\\s+please)?[\\s.!]*$"),
        EcmaRegex::IgnoreCase);
    return stop.hasMatch(t);
}

bool isPlainStop(const Json &value) {
    if (value.is_null()) return false;
    return isPlainStop(value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump()));
}

QString typedStopReason(const QString &typed) {
    static const EcmaRegex space(QStringLiteral("\\s+"), EcmaRegex::Global);
    QString t = space.replace(typed, QStringLiteral(" ")).trimmed();
    if (t.size() > 60) t = t.left(60);
    return QStringLiteral("The person typed \"") + t + QStringLiteral("\" while it was being made.");
}

namespace {
struct TypedStopHook {
    // Empty unless replaced: the turn driver then asks its own tool dispatcher.
    TypedStopTool tool;
};
} // namespace

TypedStopTool &typedStopTool() { return platform::processInstance<TypedStopHook>().tool; }

} // namespace qh
