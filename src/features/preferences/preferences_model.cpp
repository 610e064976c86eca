/*
 * Writes one question and its answer as a JSON object, whose options entry is an array even when
 * empty, as for a free-text question.
 */
#include "features/preferences/preferences_model.h"

namespace qh {

Json PreferencesModel::toJson() const {
    Json options = Json::array();
    for (const QString &o : this->options) options.push_back(o.toStdString());
    Json out = Json::object();
    out["question"] = question.toStdString();
    out["description"] = description.toStdString();
    out["options"] = std::move(options);
    out["selectedAnswer"] = selectedAnswer.toStdString();
    return out;
}

} // namespace qh
