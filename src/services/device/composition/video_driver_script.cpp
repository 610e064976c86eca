/*
 * Builds the command line and the JSON lines sent to the video driver, and decodes what it prints
 * into a DriverLine. No state is kept between calls, so each line is judged by itself. Decoding
 * starts from kind "other" and changes it only when the event is known and its payload fits.
 */
#include "services/device/composition/video_driver_script.h"

#include "platform/json_fields.h"

namespace qh {

QStringList VideoDriverScript::args(const QString &site, const QString &deviceId, const QString &deviceName, const QString &home,
                                    const QString &projectId, bool render, const QString &script) {
    QStringList out{script, QStringLiteral("--site"), site, QStringLiteral("--project"), projectId,
                    QStringLiteral("--device-id"), deviceId, QStringLiteral("--device-name"), deviceName};
    if (render) out << QStringLiteral("--render");
    out << QStringLiteral("--home") << home << QStringLiteral("--trace");
    return out;
}

QByteArray VideoDriverScript::tokenLine(const QString &token) { return dumpJson(Json{{"op", "token"}, {"token", toStd(token)}}); }

QByteArray VideoDriverScript::stopLine() { return dumpJson(Json{{"op", "stop"}}); }

DriverLine VideoDriverScript::read(const QString &line) {
    DriverLine out{QStringLiteral("other"), {}, Json::object()};
    const Json object = parseJson(line.toUtf8());
    if (!object.is_object()) return out;
    const QString event = json::scalarText(object, "event");
    if (event == QLatin1String("working")) {
        out.kind = event;
        out.text = json::scalarText(object, "line").trimmed();
    } else if (event == QLatin1String("answer")) {
        // An answer that is not an object stays "other", so kind "answer" means the answer field
        // really came from the line.
        if (const Json *answer = json::object(json::member(object, "answer"))) {
            out.kind = event;
            out.answer = *answer;
        }
    } else if (event == QLatin1String("error")) {
        out.kind = event;
        out.text = json::scalarText(object, "error").trimmed();
    } else if (event == QLatin1String("call") || event == QLatin1String("start") || event == QLatin1String("exit")) {
        // These three events all become "call" with empty text, so the caller cannot tell a start
        // from an exit.
        out.kind = QStringLiteral("call");
    }
    return out;
}

} // namespace qh
