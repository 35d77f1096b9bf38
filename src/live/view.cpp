#include "live/view.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

struct VerbForm {
  std::string_view word;
  std::string_view ing;
};

constexpr std::array<VerbForm, 55> verbs{{
    {"add", "Adding"},
    {"answer", "Answering"},
    {"arrange", "Arranging"},
    {"book", "Booking"},
    {"build", "Building"},
    {"change", "Changing"},
    {"check", "Checking"},
    {"clean", "Cleaning"},
    {"close", "Closing"},
    {"compare", "Comparing"},
    {"convert", "Converting"},
    {"copy", "Copying"},
    {"create", "Creating"},
    {"crop", "Cropping"},
    {"delete", "Deleting"},
    {"design", "Designing"},
    {"download", "Downloading"},
    {"draft", "Drafting"},
    {"draw", "Drawing"},
    {"edit", "Editing"},
    {"export", "Exporting"},
    {"fill", "Filling"},
    {"find", "Finding"},
    {"fix", "Fixing"},
    {"go", "Going"},
    {"install", "Installing"},
    {"look", "Looking"},
    {"make", "Making"},
    {"move", "Moving"},
    {"open", "Opening"},
    {"organize", "Organizing"},
    {"paint", "Painting"},
    {"plan", "Planning"},
    {"play", "Playing"},
    {"post", "Posting"},
    {"prepare", "Preparing"},
    {"read", "Reading"},
    {"remove", "Removing"},
    {"rename", "Renaming"},
    {"reply", "Replying"},
    {"resize", "Resizing"},
    {"save", "Saving"},
    {"schedule", "Scheduling"},
    {"search", "Searching"},
    {"send", "Sending"},
    {"show", "Showing"},
    {"sketch", "Sketching"},
    {"sort", "Sorting"},
    {"start", "Starting"},
    {"summarize", "Summarizing"},
    {"translate", "Translating"},
    {"turn", "Turning"},
    {"type", "Typing"},
    {"update", "Updating"},
    {"write", "Writing"},
}};

constexpr std::array<std::string_view, 34> fillers{
    "a",    "ahead",  "alright", "and",  "can",  "could", "go",     "hello", "help", "hey", "hi",  "i",
    "just", "kindly", "let's",   "lets", "like", "me",    "sorvel", "need",  "next", "no",  "now", "ok",
    "okay", "please", "so",      "then", "to",   "want",  "will",   "would", "yes",  "you"};

constexpr std::array<std::string_view, 8> caption_stops{"so",   "and",   "but",    "then",
                                                        "that", "which", "please", "because"};

constexpr std::array<std::string_view, 16> weak_endings{
    "a", "an", "to", "in", "on", "of", "my", "me", "at", "by", "is", "the", "for", "with", "your", "from"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

const VerbForm* find_verb(std::string_view lower) {
  for (const VerbForm& v : verbs) {
    if (v.word == lower) return &v;
  }
  return nullptr;
}

bool is_end_mark(char c) {
  return c == ',' || c == '.' || c == '!' || c == ':' || c == ';' || c == '?';
}

}  // namespace

std::optional<std::string> request_caption(std::string_view request) {
  const std::vector<std::string_view> words = split_white_space(request);
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (std::string_view w : words) lower.push_back(to_lower(w));

  // The verb: fillers before it are skipped; "go" counts only before "to" or
  // as the last word.
  std::size_t verb_at = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (lower[i] == "go") {
      if (i + 1 == words.size() || lower[i + 1] == "to") {
        verb_at = i;
        break;
      }
      continue;
    }
    if (find_verb(lower[i])) {
      verb_at = i;
      break;
    }
    if (among(fillers, lower[i])) continue;
    return std::nullopt;
  }
  if (verb_at == words.size()) return std::nullopt;

  // "open notepad and write a list" is about the writing.
  if (lower[verb_at] == "go" || lower[verb_at] == "open" || lower[verb_at] == "start") {
    for (std::size_t j = verb_at + 1; j + 1 < words.size(); ++j) {
      const bool joins = lower[j] == "then" || lower[j] == "and" || words[j].ends_with(';') ||
                         words[j].ends_with(',') || words[j].ends_with('.');
      if (joins && find_verb(lower[j + 1])) {
        verb_at = j + 1;
        break;
      }
    }
  }

  std::vector<std::string> caption{std::string(find_verb(lower[verb_at])->ing)};
  std::size_t length = char_count(caption.front());
  std::size_t added = 0;
  for (std::size_t k = verb_at + 1; k < words.size(); ++k) {
    if (among(caption_stops, lower[k])) break;
    if (added == 5) break;
    if (k == verb_at + 1 && lower[k] == "me") continue;
    std::string_view word = words[k];
    const std::size_t full = word.size();
    while (!word.empty() && is_end_mark(word.back())) word.remove_suffix(1);
    const bool marked = word.size() != full;
    const std::size_t longer = length + 1 + char_count(word);
    if (longer > 38) break;
    caption.emplace_back(word);
    length = longer;
    ++added;
    if (marked) break;
  }

  while (caption.size() > 1 &&
         (caption.back().empty() || among(weak_endings, std::string_view(to_lower(caption.back()))))) {
    caption.pop_back();
  }

  std::string out;
  for (const std::string& w : caption) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

Duration shown_time(std::string_view text) {
  const std::size_t counted = std::min<std::size_t>(char_count(text), 90);
  return Duration(4s) + Duration(60ms) * static_cast<std::int64_t>(counted);
}

bool SpeechLink::set(std::shared_ptr<SpeechQueue> queue) {
  std::lock_guard g(lock_);
  if (queue_) return false;
  queue_ = std::move(queue);
  return true;
}

std::shared_ptr<SpeechQueue> SpeechLink::get() const {
  std::lock_guard g(lock_);
  return queue_;
}

LiveLink::LiveLink(PlatformPtr platform, std::shared_ptr<LiveView> view, std::shared_ptr<SpeechLink> speech,
                   std::shared_ptr<SaidLog> said_log)
    : platform_(std::move(platform)),
      view_(std::move(view)),
      speech_(std::move(speech)),
      said_log_(std::move(said_log)) {}

bool LiveLink::answering_at(const std::optional<Instant>& heartbeat, Instant now) const {
  if (!heartbeat) return false;
  return *heartbeat > now || now - *heartbeat < Duration(1s);
}

bool LiveLink::window_age() const {
  const auto heartbeat = view_->with([](const LiveViewFields& f) { return f.heartbeat; });
  return answering_at(heartbeat, platform_->clock_now());
}

bool LiveLink::window_answering() const {
  return window_age();
}

bool LiveLink::show_question(std::uint64_t number, const QuestionAsk& question) const {
  if (said_log_) said_log_->push_said_line(SaidLineKind::Note, "Look at Sorvel to confirm: " + question.text);
  const Instant now = platform_->clock_now();
  view_->with([&](LiveViewFields& f) {
    if (!question.keep_path) f.pointer_path.reset();
    f.question = ShownQuestion{question.text, now, number, question.keep_path, question.tab_confirm};
  });
  return window_age();
}

void LiveLink::show_request_caption(std::string_view request) const {
  std::optional<std::string> caption = request_caption(request);
  view_->with([&](LiveViewFields& f) { f.caption = std::move(caption); });
}

void LiveLink::clear_view() const {
  if (speech_) {
    if (auto queue = speech_->get()) stop_speaking(*queue);
  }
  view_->with([](LiveViewFields& f) {
    f.question.reset();
    f.answer.reset();
    f.pointer_path.reset();
    f.shown_text.reset();
    f.shown_until.reset();
    f.shown_is_said = false;
    f.caption.reset();
    f.detail.reset();
    f.guide_box.reset();
    f.steps.clear();
    f.steps_until.reset();
  });
}

void LiveLink::end_reply() const {
  if (speech_) {
    if (auto queue = speech_->get()) end_words(*queue);
  }
  const Instant now = platform_->clock_now();
  view_->with([&](LiveViewFields& f) {
    f.question.reset();
    f.answer.reset();
    f.pointer_path.reset();
    f.guide_box.reset();
    f.detail.reset();
    if (f.shown_text) f.shown_until = now + shown_time(*f.shown_text);
    f.steps_until = now + Duration(10s);
  });
}

void LiveLink::say(std::string_view text) const {
  if (speech_) {
    if (auto queue = speech_->get()) queue_words(*queue, text);
  }
  show_text(text);
}

void LiveLink::show_text(std::string_view text) const {
  std::optional<std::string> shown;
  if (!text.empty()) shown.emplace(text);
  view_->with([&](LiveViewFields& f) {
    f.shown_text = std::move(shown);
    f.shown_until.reset();
    f.shown_is_said = false;
  });
}

void LiveLink::show_status(std::string_view text) const {
  if (said_log_ && (text.starts_with("\u2713") || text.starts_with("\u2717"))) {
    said_log_->push_said_line(SaidLineKind::Note, text);
  }
  show_text(text);
}

bool LiveLink::add_step(std::optional<StepLine> step) const {
  const auto [taken, heartbeat] = view_->with([&](LiveViewFields& f) {
    if (!step) {
      f.steps.clear();
    } else if (f.steps.size() >= LiveViewFields::max_steps) {
      return std::pair{false, f.heartbeat};
    } else {
      f.steps.push_back(std::move(*step));
    }
    f.steps_until.reset();
    return std::pair{true, f.heartbeat};
  });
  if (!taken) return false;
  return answering_at(heartbeat, platform_->clock_now());
}

void LiveLink::set_answer(std::string_view text) const {
  if (said_log_) said_log_->push_said_line(SaidLineKind::Note, text);
  view_->with([&](LiveViewFields& f) { f.answer = std::string(text); });
}

bool LiveLink::show_pointer_path(std::vector<PixelPoint> points, std::optional<TargetBox> box) const {
  const Instant now = platform_->clock_now();
  return view_->with([&](LiveViewFields& f) {
    bool on_own_window = false;
    for (const PixelPoint& p : points) {
      for (const ScreenRect& r : f.own_window_rects) {
        // 64-bit sums so a rectangle at the edge of the coordinate range
        // cannot overflow.
        const std::int64_t right = std::int64_t{r.x} + r.width;
        const std::int64_t bottom = std::int64_t{r.y} + r.height;
        if (r.x <= p.x && p.x < right && r.y <= p.y && p.y < bottom) on_own_window = true;
      }
    }
    f.pointer_path = PointerPath{std::move(points), now, box};
    return on_own_window;
  });
}

void LiveLink::set_guide_box(std::optional<TargetBox> box) const {
  view_->with([&](LiveViewFields& f) { f.guide_box = box; });
}

void LiveLink::set_detail(std::string_view text) const {
  view_->with([&](LiveViewFields& f) { f.detail = std::string(text); });
}

void LiveLink::say_and_show(std::string_view text) const {
  if (speech_) {
    if (auto queue = speech_->get()) {
      stop_speaking(*queue);
      queue_words(*queue, text);
      end_words(*queue);
    }
  }
  const Instant now = platform_->clock_now();
  view_->with([&](LiveViewFields& f) {
    f.shown_text = std::string(text);
    f.shown_until = now + shown_time(text);
    f.shown_is_said = true;
  });
}

}  // namespace sorvel
