// Feeds arbitrary text, read as JSON, to the readers of what Sorvel's Chrome
// add-on answers: a whole answer message, a "see" value (page picture, things,
// what the page said, its picture), a found record and a PNG page picture.
// No crash; a page picture is at least one pixel each way; every element
// decision is a sentence or leave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "hands/behind_look.h"
#include "png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto png = sorvel::decode_png(text);
      png && png->pixels.size() != std::size_t{png->width} * png->height * 4)
    std::abort();
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  (void)sorvel::read_addon_answer(value);
  const sorvel::PageSight sight = sorvel::read_page_sight(value, 1);
  if (sight.record.monitor.rect.width < 1 || sight.record.monitor.rect.height < 1) std::abort();
  (void)sorvel::text_only_look_result("", sight);
  (void)sorvel::read_names_list(value);
  const nlohmann::json* found = &value;
  if (value.is_object())
    if (auto it = value.find("found"); it != value.end()) found = &*it;
  (void)sorvel::page_element_hint(*found, "Send the form", false);
  if (value.is_string()) (void)sorvel::page_site(value.get_ref<const std::string&>());
  return 0;
}
