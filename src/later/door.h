#pragma once
// Stands in for the Chrome add-on's files until they are built: installing
// the add-on says it is not built yet. The issue that builds the add-on's
// files replaces this file whole.
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The add-on's files are not written yet; the sentence says so.
Done install_chrome_add_on(const Platform& platform);

}  // namespace sorvel
