// The voice-process child's start and its text preparation: build_word_list
// over a lexicon of Debian's wamerican words (pronounced by our own letter
// rules; goal under 0.5 s, since it delays the ready frame), speakable_text
// of 200 bytes of unknown words (goal: median under 50 us), and under Wine
// the child's start to its ready frame with that lexicon and the stand-in
// speech library (goal under 1 s).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "figures.h"
#include "system/files.h"
#include "unicode.h"
#include "voice/sounds.h"
#include "voice/words.h"
#ifdef _WIN32
#include <windows.h>

#include <array>

#include "system/helper_child.h"
#endif

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;

using namespace sorvel;
using Clock = std::chrono::steady_clock;

// The pronunciation our own rules give a word: its code words turned back
// into their symbols, or its letters when it is read letter by letter.
std::string pronunciation_of(const std::string& word) {
  static const KnownWords none;
  std::string buffer = word;
  std::vector<std::string> pieces;
  to_sounds(none, buffer, pieces);
  std::string out;
  for (const std::string& piece : pieces) {
    std::size_t at = 0;
    while (at < piece.size()) {
      std::size_t end = piece.find('-', at);
      if (end == std::string::npos) end = piece.size();
      const std::string part = piece.substr(at, end - at);
      std::string symbol = part;
      if (part.starts_with("zq")) {
        const int code = std::stoi(part.substr(2));
        if (code >= 0 && code < static_cast<int>(sound_symbols.size())) symbol = sound_symbols[code];
      }
      if (!out.empty()) out += ' ';
      out += symbol;
      at = end + 1;
    }
  }
  return out;
}

std::string wamerican_lexicon() {
  // Under Wine the host's word file is not inside the chroot: SORVEL_BENCH_WORDS
  // can name a copy in a shared folder.
  const char* named = std::getenv("SORVEL_BENCH_WORDS");
  auto words = read_whole_file(path_from_utf8(named ? named : "/usr/share/dict/american-english"));
  if (!words) return {};
  std::string lexicon;
  std::size_t at = 0;
  while (at < words->size()) {
    std::size_t end = words->find('\n', at);
    if (end == std::string::npos) end = words->size();
    const std::string word = to_lower(std::string_view(*words).substr(at, end - at));
    at = end + 1;
    if (word.empty() || !is_valid_utf8(word)) continue;
    const std::string said = pronunciation_of(word);
    if (said.empty()) continue;
    lexicon += word + " " + said + "\n";
  }
  return lexicon;
}

}  // namespace

int main() {
  const std::string lexicon = wamerican_lexicon();
  if (lexicon.empty()) {
    fmt::print("word_list: /usr/share/dict/american-english is missing (Debian's wamerican); skipped\n");
    return 0;
  }
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path(ec) / path_from_utf8("sorvel-bench-word-list");
  std::filesystem::create_directories(folder, ec);
  if (!write_file_flushed(folder / path_from_utf8(lexicon_file_name), lexicon)) {
    fmt::print("word_list: cannot write the lexicon\n");
    return 1;
  }

  std::vector<double> builds;
  KnownWords known;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    auto built = build_word_list(folder);
    builds.push_back(ms_since(start));
    if (!built) {
      fmt::print("word_list: {}\n", built.error());
      return 1;
    }
    known = std::move(*built);
  }
  fmt::print("build_word_list: {:.0f} ms median of 5 ({} lexicon bytes, {} known words; goal 500 ms)\n",
             median(builds), lexicon.size(), known.size());

  // Made-up words that no list holds, so every one goes through the rules.
  std::string text;
  const char* parts[] = {"blorp", "zint", "quav", "morth", "plenk", "srabbo", "tingle", "vexor"};
  for (int i = 0; text.size() < 200; ++i) {
    if (!text.empty()) text += ' ';
    text += std::string(parts[i % 8]) + parts[(i * 3 + 1) % 8] + "ix";
  }
  text.resize(200);
  std::vector<double> runs;
  std::size_t said = 0;
  for (int round = 0; round < 2001; ++round) {
    const auto start = Clock::now();
    said += speakable_text(text, known).size();
    runs.push_back(ms_since(start) * 1000.0);
  }
  fmt::print("speakable_text: {:.1f} us median for 200 bytes of unknown words (goal 50 us; {} bytes out)\n",
             median(runs), said / runs.size());

#ifdef _WIN32
  // The child's start: word list, library and synthesiser, then the ready frame.
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::filesystem::path beside = std::filesystem::path(std::wstring(own, n)).parent_path();
  std::filesystem::copy_file(beside / L"standin_sherpa.dll", folder / L"sherpa-onnx-c-api.dll",
                             std::filesystem::copy_options::overwrite_existing, ec);
  (void)write_file_flushed(folder / L"model.onnx", "model");
  std::vector<double> starts;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    auto child = start_helper_child(ChildCommand{beside / L"sorvel.exe",
                                                 {"voice-process", path_to_utf8(folder)},
                                                 ChildStream::Piped,
                                                 ChildStream::Piped,
                                                 ChildStream::Nowhere,
                                                 std::nullopt});
    std::array<char, 4> ready{};
    if (!child || !(*child)->read_exact(ready)) {
      fmt::print("voice-process: the child did not start\n");
      break;
    }
    starts.push_back(ms_since(start));
  }
  if (!starts.empty())
    fmt::print("voice-process start to ready frame: {:.0f} ms median of {} (goal 1000 ms)\n", median(starts),
               starts.size());
#endif
  std::filesystem::remove_all(folder, ec);
  return 0;
}
