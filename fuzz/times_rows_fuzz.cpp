// Feeds arbitrary bytes to the readers of the `times` report: as a
// task-times file, as hand-times.csv and as one CSV line, then reports over
// what was read. No crash; every text read back is valid UTF-8; a line always
// gives at least one field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "speed.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (sorvel::split_csv_fields(text).empty()) std::abort();
  const std::vector<sorvel::TimesRow> rows = sorvel::times_rows_of_text(text);
  for (const sorvel::TimesRow& row : rows)
    if (!sorvel::is_valid_utf8(row.brain) || !sorvel::is_valid_utf8(row.request) ||
        !sorvel::is_valid_utf8(row.time))
      std::abort();
  const sorvel::HandTimes hand = sorvel::parse_hand_times(text);
  for (const auto& [task, seconds] : hand.seconds)
    if (task < 1 || task > 12 || !(seconds > 0)) std::abort();
  if (hand.own_task && !sorvel::is_valid_utf8(*hand.own_task)) std::abort();
  const std::string report = sorvel::times_report(hand, rows, std::nullopt);
  const std::string split = sorvel::times_report(hand, rows, std::string("2025-03-01"));
  if (!sorvel::is_valid_utf8(report) || !sorvel::is_valid_utf8(split)) std::abort();
  (void)sorvel::match_form(text);
  return 0;
}
