#include "history.h"

#include "system/random.h"
#include "text.h"

namespace sorvel {

namespace {

constexpr std::size_t text_limit = 2000;
constexpr std::size_t label_limit = 60;
constexpr std::size_t id_limit = 40;
constexpr std::size_t steps_limit = 60;
constexpr std::size_t step_limit = 300;
// Far above 200 records at their limits, so only a file that is not
// Sorvel's history counts as too long.
constexpr std::size_t file_limit = 256u << 20;

std::optional<std::uint64_t> unsigned_field(const nlohmann::json& line, const char* key) {
  auto it = line.find(key);
  if (it == line.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::string text_field(const nlohmann::json& line, const char* key, std::size_t limit) {
  auto it = line.find(key);
  if (it == line.end() || !it->is_string()) return {};
  return first_chars(it->get_ref<const std::string&>(), limit);
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void keep_newest(HistoryStore& store) {
  if (store.records.size() <= history_kept) return;
  const auto extra = static_cast<std::ptrdiff_t>(store.records.size() - history_kept);
  store.records.erase(store.records.begin(), store.records.begin() + extra);
  store.lines.erase(store.lines.begin(), store.lines.begin() + extra);
}

void take_text(HistoryStore& store, const StoreRead& read) {
  HistoryText text;
  // A file past the limit is not read at all; it is kept aside whole.
  if (read.kind == StoreRead::Kind::Read) text = read_history_text(read.bytes);
  if (text.lost) store.file.keep_copy_before_rewrite();
  std::vector<std::string> lines;
  lines.reserve(text.records.size());
  for (const HistoryRecord& record : text.records) lines.push_back(history_line(record));
  // The file's records come first; this run's follow.
  text.records.insert(text.records.end(), std::make_move_iterator(store.records.begin()),
                      std::make_move_iterator(store.records.end()));
  lines.insert(lines.end(), std::make_move_iterator(store.lines.begin()),
               std::make_move_iterator(store.lines.end()));
  store.records = std::move(text.records);
  store.lines = std::move(lines);
  store.file_read = true;
}

// Reads the file again when it could not be read before; false while it
// still cannot.
bool ready_to_write(HistoryStore& store) {
  if (store.file_read) return true;
  StoreRead read = store.file.read();
  if (read.kind == StoreRead::Kind::Unreadable) return false;
  take_text(store, read);
  keep_newest(store);
  return true;
}

}  // namespace

std::string history_id(const Result<std::array<std::uint8_t, 16>>& random) {
  if (!random) return {};
  return to_hex(std::span<const std::uint8_t>(random->data(), 8));
}

HistoryRecord new_history_record(const Platform& platform, std::string_view request, std::string_view answer,
                                 std::string_view brain, std::string_view how, std::uint64_t took_ms) {
  HistoryRecord record;
  record.at = platform.unix_time();
  record.request = first_chars(request, text_limit);
  record.answer = first_chars(answer, text_limit);
  record.brain = first_chars(brain, label_limit);
  record.how = first_chars(how, label_limit);
  record.took_ms = took_ms;
  record.id = history_id(random_16_bytes());
  return record;
}

HistoryRecord set_history_steps(HistoryRecord record, const std::vector<std::string>& steps) {
  record.steps.clear();
  for (std::size_t i = 0; i < steps.size() && i < steps_limit; ++i)
    record.steps.push_back(first_chars(steps[i], step_limit));
  return record;
}

nlohmann::json history_record_to_json(const HistoryRecord& record) {
  nlohmann::json out = nlohmann::json::object();
  out["answer"] = record.answer;
  out["at"] = record.at;
  out["brain"] = record.brain;
  out["how"] = record.how;
  out["id"] = record.id;
  out["request"] = record.request;
  out["steps"] = record.steps;
  out["took_ms"] = record.took_ms;
  out["undo"] = record.undo ? action_undo_json(*record.undo) : nlohmann::json(nullptr);
  out["undone"] = record.undone;
  return out;
}

std::string history_line(const HistoryRecord& record) {
  // Texts that are not valid UTF-8 are written with U+FFFD, never thrown on.
  std::string line =
      history_record_to_json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

std::optional<HistoryRecord> read_history_line(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  auto at = unsigned_field(line, "at");
  auto request = line.find("request");
  if (!at || request == line.end() || !request->is_string()) return std::nullopt;
  HistoryRecord record;
  record.at = *at;
  record.request = first_chars(request->get_ref<const std::string&>(), text_limit);
  record.answer = text_field(line, "answer", text_limit);
  record.brain = text_field(line, "brain", label_limit);
  record.how = text_field(line, "how", label_limit);
  record.took_ms = unsigned_field(line, "took_ms").value_or(0);
  record.id = text_field(line, "id", id_limit);
  if (auto undone = line.find("undone"); undone != line.end() && undone->is_boolean())
    record.undone = *undone;
  std::vector<std::string> steps;
  if (auto list = line.find("steps"); list != line.end() && list->is_array())
    for (const auto& step : *list)
      if (step.is_string()) steps.push_back(step.get<std::string>());
  record = set_history_steps(std::move(record), steps);
  if (auto undo = line.find("undo"); undo != line.end()) record.undo = read_action_undo(*undo);
  return record;
}

HistoryText read_history_text(std::string_view text) {
  HistoryText out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = without_cr(text.substr(start, end - start));
    start = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    std::optional<HistoryRecord> record;
    if (!value.is_discarded()) record = read_history_line(value);
    if (!record) {
      out.lost = true;
      continue;
    }
    // Anything the line held that its record would not write back the same
    // (a cut field, a refused undo, a key of another kind) is lost to a
    // rewrite.
    std::string again = history_line(*record);
    again.pop_back();
    if (again != line) out.lost = true;
    out.records.push_back(std::move(*record));
  }
  return out;
}

std::optional<std::string> load_history(HistoryStore& store, std::optional<std::filesystem::path> path) {
  std::lock_guard guard(store.lock);
  store.file = StoreFile(std::move(path), file_limit);
  store.records.clear();
  store.lines.clear();
  store.file_read = false;
  StoreRead read = store.file.read();
  if (read.kind == StoreRead::Kind::Unreadable) return unreadable_store_line("history.jsonl", read.error);
  take_text(store, read);
  return std::nullopt;
}

Done write_history(HistoryStore& store) {
  if (!ready_to_write(store)) return fail("The history file cannot be read now.");
  if (store.records.empty()) return store.file.remove();
  std::size_t size = 0;
  for (const std::string& line : store.lines) size += line.size();
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : store.lines) bytes += line;
  return store.file.write(bytes);
}

void push_history(HistoryStore& store, HistoryRecord record) {
  std::string line = history_line(record);
  std::lock_guard guard(store.lock);
  store.records.push_back(std::move(record));
  store.lines.push_back(std::move(line));
  keep_newest(store);
  // A failed write is not the request's failure; the list keeps the record
  // and the next write tries again.
  (void)write_history(store);
}

Result<std::size_t> clear_history(HistoryStore& store) {
  std::lock_guard guard(store.lock);
  if (Done removed = store.file.clear_remove(); !removed) return fail("I could not delete the history file.");
  const std::size_t count = store.records.size();
  store.records.clear();
  store.lines.clear();
  store.file_read = true;
  if (auto left = store.file.remove_kept_copies(); !left.empty()) return fail(copies_left_sentence(left));
  return count;
}

std::optional<HistoryRecord> find_history_undo(HistoryStore& store, std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::lock_guard guard(store.lock);
  for (const HistoryRecord& record : store.records)
    if (record.id == id) return record;
  return std::nullopt;
}

bool mark_history_undone(HistoryStore& store, std::string_view id) {
  if (id.empty()) return false;
  std::lock_guard guard(store.lock);
  for (std::size_t i = 0; i < store.records.size(); ++i) {
    if (store.records[i].id != id) continue;
    store.records[i].undone = true;
    store.lines[i] = history_line(store.records[i]);
    (void)write_history(store);
    return true;
  }
  return false;
}

std::vector<HistoryRecord> copy_history(HistoryStore& store) {
  std::lock_guard guard(store.lock);
  return store.records;
}

void set_shared_text(HistoryStore& store, std::string id) {
  std::lock_guard guard(store.undo_lock);
  store.undo_id = std::move(id);
}

std::optional<std::string> take_shared_text(HistoryStore& store) {
  std::lock_guard guard(store.undo_lock);
  return std::exchange(store.undo_id, std::nullopt);
}

}  // namespace sorvel
