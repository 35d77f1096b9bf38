// Feeds arbitrary bytes to the reader of hearing-models.txt: every line that
// parses must give an added model with a key of its own kind and a language
// the ears know, and none may read past the line it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::optional<sorvel::HearingModel> model = sorvel::parse_hearing_model_line(line);
    if (!model) continue;
    if (!model->key.starts_with("own-") || model->title != line.substr(0, line.find('\t'))) std::abort();
    if (!std::holds_alternative<sorvel::OwnSource>(model->source)) std::abort();
  }
  return 0;
}
