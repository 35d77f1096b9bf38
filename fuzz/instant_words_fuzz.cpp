// Feeds arbitrary bytes to the Bengali rewrite and to the instant matcher at
// one fixed desk: Chrome in front of Notepad and Explorer, a Start menu, a
// file action just logged. Every input must give a plan or none, and every
// text a plan or rewrite carries must be valid UTF-8 when the input was.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instant/bengali.h"
#include "instant/instant_rig.h"
#include "instant/plan_text.h"
#include "unicode.h"

namespace {

sorvel::testing::InstantRig& desk() {
  static sorvel::testing::InstantRig* rig = [] {
    auto* r = new sorvel::testing::InstantRig;
    using sorvel::testing::window_of;
    r->windows({window_of("1", "chrome", "News - Google Chrome", true),
                window_of("2", "notepad", "Untitled - Notepad"),
                window_of("3", "explorer", "Downloads", false, true),
                window_of("4", "ApplicationFrameHost", "Calculator")})
        .apps({"google chrome", "notepad", "calculator", "spotify", "excel", "visual studio code"})
        .logged_ago(std::chrono::seconds(5));
    return r;
  }();
  return *rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = sorvel::is_valid_utf8(bytes);
  if (std::optional<std::string> english = sorvel::clean_bengali_request(bytes))
    if (valid && !sorvel::is_valid_utf8(*english)) std::abort();
  const std::string plan = sorvel::testing::plan_text(desk().match(bytes));
  if (valid && !sorvel::is_valid_utf8(plan)) std::abort();
  return 0;
}
