#include "not_built.h"

#include <string>

namespace sorvel {

Done not_built_yet(std::string_view what) { return fail(std::string(what) + " is not built yet."); }

}  // namespace sorvel
