#include "later/door.h"

namespace sorvel {

Done install_chrome_add_on(const Platform&) {
  return fail("The Chrome add-on is not built yet.");
}

}  // namespace sorvel
