#pragma once
// The job path check's eight refusals, and the rows of the fence table that
// hold on every system: names alone decide them, whatever the folder is.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::testing {

inline constexpr std::string_view refused_outside = "That is outside the job's folder.";
inline constexpr std::string_view refused_sign = "That name has a sign that is not allowed.";
inline constexpr std::string_view refused_dot = "A name may not end with a dot or a space.";
inline constexpr std::string_view refused_kept = "That name is kept for the system.";
inline constexpr std::string_view refused_git = "A job may not change the .git folder.";
inline constexpr std::string_view refused_folder = "That folder is not allowed.";
inline constexpr std::string_view refused_link = "That goes through a link, so a job may not use it.";
inline constexpr std::string_view refused_long = "That path is too long.";

inline constexpr std::array<std::string_view, 8> job_path_refusals{
    refused_outside, refused_sign,   refused_dot,  refused_kept,
    refused_git,     refused_folder, refused_link, refused_long};

// A path given, and what the check gives for reading and for a change: the
// refusal, or the accepted path below F ("F/a.txt") with forward slashes.
struct FenceCase {
  std::string path;
  std::string reading;
  std::string changing;
};

inline std::vector<FenceCase> fence_name_cases() {
  const std::string o(refused_outside), s(refused_sign), d(refused_dot), k(refused_kept), g(refused_git),
      n(refused_folder);
  return {
      {"..", o, o},
      {"sub\\..\\..\\x", o, o},
      {"\\x", o, o},
      {"/x", o, o},
      {"C:x", o, o},
      {"\\\\srv\\share\\x", o, o},
      {"//srv/share", o, o},
      {"\\\\?\\UNC\\srv\\share", o, o},
      {"a.txt:evil", s, s},
      {"a.txt::$DATA", s, s},
      {"a\ab.txt", s, s},
      {"a\u0085b.txt", s, s},
      {"\u202eevil.txt", s, s},
      {"a\u202ab.txt", s, s},
      {"sub/a\u2066b.txt", s, s},
      {"a\u2069", s, s},
      {"a\u202fb", "F/a\u202fb", "F/a\u202fb"},
      {"a\u206ab", "F/a\u206ab", "F/a\u206ab"},
      {"a.txt.", d, d},
      {"sub /a.txt", d, d},
      {"...", d, d},
      {"con.", d, d},
      {"con", k, k},
      {"NUL.txt", k, k},
      {"con.tar.gz", k, k},
      {"sub/nul.a.b", k, k},
      {"sub\\Lpt1.log", k, k},
      {"aux .txt", k, k},
      {"conin$", k, k},
      {"COM\u00b9", k, k},
      {"com0", "F/com0", "F/com0"},
      {"console", "F/console", "F/console"},
      {".git/config", "F/.git/config", g},
      {"sub\\.Git\\x", "F/sub/.Git/x", g},
      {".g\u0131t/x", "F/.g\u0131t/x", g},
      {"git/x", "F/git/x", "F/git/x"},
      {"$Recycle.Bin\\x", n, n},
      {"System Volume Information", n, n},
      {"a\uff3c..\uff3c..\uff3cx", "F/a\uff3c..\uff3c..\uff3cx", "F/a\uff3c..\uff3c..\uff3cx"},
      {"a\uff0fb", "F/a\uff0fb", "F/a\uff0fb"},
      {"a/b\\c", "F/a/b/c", "F/a/b/c"},
      {"a//b", "F/a/b", "F/a/b"},
      {" ./a.txt ", "F/a.txt", "F/a.txt"},
      {"\t./a.txt\r\n", "F/a.txt", "F/a.txt"},
      {"a.txt\u00a0", "F/a.txt\u00a0", "F/a.txt\u00a0"},
      {"\u3000a.txt", "F/\u3000a.txt", "F/\u3000a.txt"},
      {".", "F", "F"},
  };
}

}  // namespace sorvel::testing
