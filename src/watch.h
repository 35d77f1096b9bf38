#pragma once
// `sorvel watch`: shows for 20 seconds what the input hooks see of the
// person's mouse and keyboard, so a person can check that input is watched
// and told apart from Sorvel's own.
#include "console.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// Fails only when the input watch cannot start, with the platform's sentence.
[[nodiscard]] Done watch_command(const Platform& platform, Console& console);

}  // namespace sorvel
