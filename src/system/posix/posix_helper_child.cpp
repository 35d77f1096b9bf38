// The host build never starts helper children: its tests give the workers a
// scripted child instead.
#include "system/helper_child.h"

namespace sorvel {

Result<HelperChildPtr> start_helper_child(const ChildCommand&) {
  return fail("Helper programs are not started on this system.");
}

}  // namespace sorvel
