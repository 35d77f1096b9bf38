#include "instant/action_record.h"

#include <gtest/gtest.h>

#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using Kind = FileChange::Kind;
using nlohmann::json;

fs::path p(const char* text) {
  return path_from_utf8(text);
}

FileChange leaf(Kind kind, std::vector<fs::path> files) {
  return FileChange{kind, {}, std::move(files), {}};
}
FileChange pairs(Kind kind, std::vector<PathPair> list) {
  return FileChange{kind, std::move(list), {}, {}};
}

FileLook look(bool folder, std::uint64_t size, std::optional<std::uint64_t> modified) {
  return FileLook{true, folder, size, modified};
}

TEST(FileActionRecord, AZipThatMadeOneFile) {
  FileActionRecord zip{leaf(Kind::Made, {p("C:\\Users\\ana\\photos.zip")}),
                       {look(false, 48213, 1799999990123456789u)}};
  EXPECT_EQ(
      action_undo_json(zip).dump(),
      R"({"files":["C:\\Users\\ana\\photos.zip"],"kind":"made","looks":[[false,48213,1799999990123456789]]})");
  EXPECT_EQ(read_action_undo(action_undo_json(zip)), zip);
}

TEST(FileActionRecord, LooksAreWrittenOnlyWhereThereArePaths) {
  // A rename alone has no paths to look at.
  FileActionRecord rename{pairs(Kind::Back, {{p("/d/new.txt"), p("/d/old.txt")}}), {}};
  EXPECT_EQ(action_undo_json(rename).dump(), R"({"kind":"back","pairs":[["/d/new.txt","/d/old.txt"]]})");
  // A "made" record with no files still carries an empty "looks".
  FileActionRecord nothing_made{leaf(Kind::Made, {}), {}};
  EXPECT_EQ(action_undo_json(nothing_made).dump(), R"({"files":[],"kind":"made","looks":[]})");
  // A time before 1970 and a missing file.
  FileActionRecord changed{pairs(Kind::Changed, {{p("/d/a"), p("/k/a")}, {p("/d/b"), p("/k/b")}}),
                           {look(false, 3, std::nullopt), FileLook::missing()}};
  EXPECT_EQ(action_undo_json(changed).dump(),
            R"({"kind":"changed","looks":[[false,3,null],null],"pairs":[["/d/a","/k/a"],["/d/b","/k/b"]]})");
}

TEST(FileActionRecord, EveryKindReadsBackEqual) {
  const std::vector<FileActionRecord> records{
      {pairs(Kind::Back, {{p("/a/now"), p("/a/before")}}), {}},
      {leaf(Kind::Made, {p("/a/one"), p("/a/two")}), {look(false, 1, 2), look(true, 0, std::nullopt)}},
      {leaf(Kind::Trashed, {p("/a/gone"), p("")}), {}},
      {leaf(Kind::Folders, {p("/a/new folder")}), {}},
      {pairs(Kind::Changed, {{p("/a/file"), p("/kept/file")}}), {FileLook::missing()}},
      {steps_change({leaf(Kind::Folders, {p("/j/out")}), leaf(Kind::Made, {p("/j/out/x")}),
                     pairs(Kind::Back, {{p("/j/done"), p("/j/out")}}), leaf(Kind::Trashed, {p("/j/old")})}),
       {look(false, 18446744073709551615u, 18446744073709551615u)}},
  };
  for (const FileActionRecord& record : records) {
    const json written = json::parse(action_undo_json(record).dump());
    EXPECT_EQ(read_action_undo(written), record) << written.dump();
  }
}

TEST(FileActionRecord, AJobsMadeFileIsLookedAtWhereLaterMovesPutIt) {
  FileChange job = steps_change({
      leaf(Kind::Made, {p("/w/draft.txt"), p("/w/sub/notes.txt")}),
      pairs(Kind::Back, {{p("/w/final.txt"), p("/w/draft.txt")}}),
      // A folder move takes the file inside it along; only the first
      // matching pair of a leaf counts.
      pairs(Kind::Back, {{p("/w/kept"), p("/w/sub")}, {p("/w/other"), p("/w/kept/notes.txt")}}),
      pairs(Kind::Changed, {{p("/w/sub2/a"), p("/k/a")}}),
      // "/w/sub2" does not hold "/w/sub2x": components are compared whole.
      pairs(Kind::Back, {{p("/w/moved"), p("/w/sub2x")}}),
  });
  EXPECT_EQ(action_paths(job),
            (std::vector<fs::path>{p("/w/final.txt"), p("/w/kept/notes.txt"), p("/w/sub2/a")}));
}

TEST(FileActionRecord, NestedStepsAreOpenedInTheirPlace) {
  // An undo of an undo of a job: each wraps the one before in "steps".
  FileChange job = steps_change({leaf(Kind::Made, {p("/j/a")}), pairs(Kind::Back, {{p("/j/b"), p("/j/a")}})});
  FileChange undo = steps_change({job, leaf(Kind::Trashed, {p("/j/c")})});
  FileChange undo_of_undo = steps_change({leaf(Kind::Folders, {p("/j/d")}), undo});
  ASSERT_EQ(undo_of_undo.steps.size(), 4u);
  for (const FileChange& child : undo_of_undo.steps) EXPECT_NE(child.kind, Kind::Steps);
  EXPECT_EQ(action_paths(undo_of_undo), (std::vector<fs::path>{p("/j/b")}));
  FileActionRecord record{undo_of_undo, {look(false, 4, 5)}};
  EXPECT_EQ(read_action_undo(json::parse(action_undo_json(record).dump())), record);
}

TEST(FileActionRecord, ReadingRules) {
  struct Row {
    const char* undo;
    bool reads;
  };
  const Row rows[] = {
      {R"({"kind":"made","files":[]})", false},  // "made" must carry looks
      {R"({"kind":"made","files":[],"looks":[]})", true},
      {R"({"kind":"made","files":["/a"],"looks":[]})", false},  // one short
      {R"({"kind":"made","files":["/a"],"looks":[[false,1]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[false,-1,2]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[false,1,-2]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[1,1,2]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[false,100000000000000000000,2]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[false,1.5,2]]})", false},
      {R"({"kind":"made","files":["/a"],"looks":[[true,0,null]]})", true},
      {R"({"kind":"made","files":["/a"],"looks":[null]})", true},
      {R"({"kind":"made","files":["/a",3],"looks":[null,null]})", false},
      {R"({"kind":"made","looks":[]})", false},
      {R"({"kind":"back","pairs":[["/a","/b"],["/c","/d","/e"]]})", false},
      {R"({"kind":"back","pairs":[["/a","/b"],["/c",4]]})", false},
      {R"({"kind":"back","pairs":[["/a","/b"],"/c"]})", false},
      {R"({"kind":"back","pairs":[]})", true},
      {R"({"kind":"back","pairs":[["/a","/b"]],"looks":"ignored"})", true},
      {R"({"kind":"changed","pairs":[["/a","/b"]]})", false},
      {R"({"kind":"changed","pairs":[["/a","/b"]],"looks":[null]})", true},
      {R"({"kind":"trashed","files":["/a"]})", true},
      {R"({"kind":"folders","files":"/a"})", false},
      {R"({"kind":"Made","files":[],"looks":[]})", false},
      {R"({"kind":7})", false},
      {R"(["kind","made"])", false},
      {R"({"kind":"steps","steps":[{"kind":"steps","steps":[{"kind":"trashed","files":[]}]}]})", true},
      {R"({"kind":"steps","steps":[{"kind":"steps","steps":[{"kind":"steps","steps":[]}]}]})", false},
      {R"({"kind":"steps","steps":[{"kind":"trashed","files":[]},{"kind":"nothing"}]})", false},
      {R"({"kind":"steps","steps":[{"kind":"made","files":["/a"]}]})", false},  // looks at the top
      {R"({"kind":"steps","steps":[{"kind":"made","files":["/a"]}],"looks":[null]})", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(read_action_undo(json::parse(row.undo)).has_value(), row.reads) << row.undo;
}

TEST(FileActionRecord, APathThatIsNotUnicodeIsWrittenWithReplacements) {
#ifdef _WIN32
  fs::path odd(std::wstring(L"C:\\a\xD800.txt"));
#else
  fs::path odd(std::string("/a\xff.txt"));
#endif
  FileActionRecord record{leaf(Kind::Trashed, {odd}), {}};
  EXPECT_EQ(action_undo_json(record).dump(),
            "{\"files\":[\"" + std::string(
#ifdef _WIN32
                                   "C:\\\\a"
#else
                                   "/a"
#endif
                                   "\xEF\xBF\xBD.txt\"],\"kind\":\"trashed\"}"));
}

}  // namespace
}  // namespace sorvel
