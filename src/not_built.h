#pragma once
// The one place that answers for commands whose subsystems are not built yet.
// Each subsystem that lands replaces its entry here with the real call.
#include <string_view>

#include "result.h"

namespace sorvel {

[[nodiscard]] Done not_built_yet(std::string_view what);

}  // namespace sorvel
