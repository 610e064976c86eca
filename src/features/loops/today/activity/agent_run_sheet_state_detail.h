#pragma once
#include <QString>
#include "services/loops/model/loop.h"

// What the run sheet's sources share; defined in agent_run_sheet_state.cpp.
namespace qh::run_sheet_detail {

QString runText(const Loop &card, const char *key);
bool spentSomething(const Loop &card);

} // namespace qh::run_sheet_detail
