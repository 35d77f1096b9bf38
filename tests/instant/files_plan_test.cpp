#include <gtest/gtest.h>

#include <fstream>

#include "instant/files.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using RK = FileRequest::Kind;

void touch(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << "x";
}

FileRequest ask(RK kind, std::string text = {}, KnownPlace place = KnownPlace::Desktop) {
  return FileRequest{kind, std::move(text), place};
}

struct Plans : ::testing::Test {
  TempFolder temp;
  fs::path at(const char* name) const { return temp.path() / name; }
};

TEST_F(Plans, RepliesAndOperationsByKind) {
  fs::create_directories(at("docs"));
  fs::create_directories(at("photos"));
  const fs::path a = at("a.txt"), b = at("b.png"), docs = at("docs");
  touch(a);
  touch(b);
  struct Case {
    FileRequest request;
    std::vector<fs::path> selection;
    std::optional<fs::path> folder;
    std::string reply;
    FileOp op;
  };
  const std::vector<Case> cases{
      {ask(RK::Zip), {a}, {}, "Zipped into a.zip.", FileOp{file_op::MakeZip{{a}, at("a.zip")}}},
      {ask(RK::Zip),
       {at("photos")},
       {},
       "Zipped into photos.zip.",
       FileOp{file_op::MakeZip{{at("photos")}, at("photos.zip")}}},
      {ask(RK::Zip),
       {a, b},
       {},
       "Zipped into Archive.zip.",
       FileOp{file_op::MakeZip{{a, b}, at("Archive.zip")}}},
      {ask(RK::Unzip), {at("x.ZIP")}, {}, "Unzipped into x.", FileOp{file_op::Extract{at("x.ZIP"), at("x")}}},
      {ask(RK::Rename, "Q3 Report"),
       {a},
       {},
       "Renamed a.txt.",
       FileOp{file_op::MovePairs{{{a, at("Q3 Report.txt")}}}}},
      {ask(RK::Rename, "Album"),
       {at("photos")},
       {},
       "Renamed photos (folder).",
       FileOp{file_op::MovePairs{{{at("photos"), at("Album")}}}}},
      {ask(RK::Rename, "notes.md"),
       {a},
       {},
       "Renamed a.txt.",
       FileOp{file_op::MovePairs{{{a, at("notes.md")}}}}},
      // Its own name in other capitals goes through although that name is taken.
      {ask(RK::Rename, "A"), {a}, {}, "Renamed a.txt.", FileOp{file_op::MovePairs{{{a, at("A.txt")}}}}},
      {ask(RK::MoveTo),
       {a, b},
       docs,
       "Moved 2 items to docs.",
       FileOp{file_op::MovePairs{{{a, docs / "a.txt"}, {b, docs / "b.png"}}}}},
      {ask(RK::CopyTo),
       {a},
       docs,
       "Copied a.txt to docs.",
       FileOp{file_op::CopyPairs{{{a, docs / "a.txt"}}}}},
      {ask(RK::Recycle),
       {a, b},
       {},
       "Moved 2 items to the Recycle Bin.",
       FileOp{file_op::ToRecycleBin{{a, b}}}},
      {ask(RK::OpenFiles), {a}, {}, "Opened a.txt.", FileOp{file_op::OpenPaths{{a}}}},
      {ask(RK::ShowInFolder), {b, a}, {}, "Showing it.", FileOp{file_op::ShowInExplorer{b}}},
      {ask(RK::Compress),
       {b},
       {},
       "Compressed b.png.",
       FileOp{file_op::ShrinkPictures{{{b, at("b-compressed.jpg")}}}}},
      {ask(RK::Compress),
       {b, a},
       {},
       "Zipped into Archive.zip.",
       FileOp{file_op::MakeZip{{b, a}, at("Archive.zip")}}},
      {ask(RK::Convert, "jpg"),
       {b, at("c.JPEG"), a},
       {},
       "Converted 1 to jpg.",
       FileOp{file_op::ConvertPictures{{{b, at("b.jpg")}}}}},
      {ask(RK::MakePdf), {a, b}, {}, "Made b.pdf.", FileOp{file_op::PicturesToPdf{{b}, at("b.pdf")}}},
      {ask(RK::OpenPlace), {}, docs, "Opened docs.", FileOp{file_op::OpenPaths{{docs}}}},
  };
  for (const Case& c : cases) {
    FileOutcome outcome = run_file_action(c.request, c.selection, c.folder);
    ASSERT_TRUE(outcome) << c.reply << ": " << outcome.error();
    EXPECT_EQ(outcome->done_text, c.reply);
    EXPECT_EQ(outcome->op, c.op) << c.reply;
    EXPECT_EQ(outcome->undoes, std::nullopt);
  }
}

TEST_F(Plans, RefusalsByKind) {
  const fs::path a = at("a.txt");
  touch(a);
  struct Case {
    FileRequest request;
    std::vector<fs::path> selection;
    std::optional<fs::path> folder;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {ask(RK::Unzip), {at("x.zip"), at("y.zip")}, {}, "Select one zip file to unzip."},
      {ask(RK::Unzip), {a}, {}, "Select one zip file to unzip."},
      {ask(RK::Rename, "a:b"), {a}, {}, "A file name cannot have those characters."},
      {ask(RK::Rename, ".hidden"), {a}, {}, "A file name cannot have those characters."},
      {ask(RK::MoveTo), {at("elsewhere/x"), a}, temp.path(), "That is already there."},
      {ask(RK::OpenFiles), {a, a, a, a, a, a}, {}, "That is too many to open at once."},
      {ask(RK::Convert, "png"), {a}, {}, "Select pictures for that."},
      {ask(RK::Convert, "jpg"), {at("x.jpeg"), at("y.JPG")}, {}, "That is already a jpg."},
      {ask(RK::MakePdf), {a}, {}, "Select pictures for that."},
      {ask(RK::Undo), {}, {}, "There is nothing to undo."},
  };
  for (const Case& c : cases) {
    FileOutcome outcome = run_file_action(c.request, c.selection, c.folder);
    ASSERT_FALSE(outcome) << c.sentence;
    EXPECT_EQ(outcome.error(), c.sentence);
  }
}

TEST_F(Plans, TargetsTakeFreeNamesAndNeverTheSameOneTwice) {
  touch(at("a.txt"));
  touch(at("a.zip"));
  touch(at("a 2.zip"));
  FileOutcome zip = run_file_action(ask(RK::Zip), std::vector<fs::path>{at("a.txt")}, {});
  EXPECT_EQ(zip->done_text, "Zipped into a 3.zip.");
  // Three pictures given one name keep their own extensions; a name is
  // numbered only where it would meet an earlier one.
  fs::create_directories(at("in"));
  for (const char* name : {"1.jpg", "2.png", "3.jpg"}) touch(at("in") / name);
  const std::vector<fs::path> pictures{at("in") / "1.jpg", at("in") / "2.png", at("in") / "3.jpg"};
  FileOutcome renamed = run_file_action(ask(RK::Rename, "Trip"), pictures, {});
  EXPECT_EQ(renamed->done_text, "Renamed 3 items.");
  EXPECT_EQ(renamed->op, (FileOp{file_op::MovePairs{{{pictures[0], at("in") / "Trip.jpg"},
                                                     {pictures[1], at("in") / "Trip.png"},
                                                     {pictures[2], at("in") / "Trip 2.jpg"}}}}));
  // Two things of one name moved into a folder.
  fs::create_directories(at("x"));
  fs::create_directories(at("y"));
  fs::create_directories(at("to"));
  touch(at("to") / "n.txt");
  FileOutcome moved =
      run_file_action(ask(RK::MoveTo), std::vector<fs::path>{at("x") / "n.txt", at("y") / "n.txt"}, at("to"));
  EXPECT_EQ(moved->op, (FileOp{file_op::MovePairs{{{at("x") / "n.txt", at("to") / "n 2.txt"},
                                                   {at("y") / "n.txt", at("to") / "n 3.txt"}}}}));
  touch(at("in") / "1.pdf");
  FileOutcome pdf = run_file_action(ask(RK::MakePdf), pictures, {});
  EXPECT_EQ(pdf->done_text, "Made 1 2.pdf.");
}

}  // namespace
}  // namespace sorvel
