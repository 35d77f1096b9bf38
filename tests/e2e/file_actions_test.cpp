// File actions on what is selected on the desktop, through sorvel.exe with
// our PowerShell stand-in giving the selection: the files they leave and the
// undo each keeps in the history.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jpeg.h"
#include "system/files.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::StandInPowerShell;
using testing::TempFolder;

class FileActionsDo : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& request) {
    return testing::run_sorvel_do(request, roaming.path(), local.path());
  }
  void select(const std::vector<fs::path>& paths) {
    std::string out;
    for (const auto& p : paths) out += path_to_utf8(p) + "\r\n";
    ps.answer("desktop-selection", "out", out);
  }
  // The undo of the newest history line.
  nlohmann::json last_undo() {
    auto text = read_whole_file(roaming.path() / L"Sorvel" / L"history.jsonl");
    if (!text) return nullptr;
    std::string last;
    for (std::size_t start = 0; start < text->size();) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      if (end > start) last = text->substr(start, end - start);
      start = end + 1;
    }
    nlohmann::json line = nlohmann::json::parse(last, nullptr, false);
    return line.is_object() && line.contains("undo") ? line["undo"] : nlohmann::json();
  }

  // qpdf is a Linux program, so the PDF is checked after this test, outside
  // Wine, from a copy beside the tests (check_kept_pdf.sh).
  static void keep_for_qpdf(const fs::path& pdf) {
    const fs::path kept = testing::beside_this_program(L"e2e-kept") / L"file-actions.pdf";
    std::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    fs::remove(kept, ec);
    EXPECT_TRUE(fs::copy_file(pdf, kept, ec)) << ec.message();
  }

  // sorvel.exe gets the prefix's SystemRoot from Wine, so the stand-in takes
  // the prefix's PowerShell's place; its answers folder still comes through.
  testing::PrefixPowerShell prefix_ps;
  StandInPowerShell ps;
  TempFolder roaming{"files-roaming"}, local{"files-local"}, files{"files-desk"};
};

// A small baseline JPEG of 16 × 8 pixels.
std::string tiny_jpeg();

TEST_F(FileActionsDo, NothingSelected) {
  const ProgramRun zip = run(L"zip these");
  EXPECT_EQ(zip.exit_code, 0u) << zip.err;
  EXPECT_NE(zip.out.find("Select the files first."), std::string::npos) << zip.out;
  bool asked = false;
  for (const auto& record : ps.records()) asked = asked || record.get("script") == "desktop-selection";
  EXPECT_TRUE(asked) << "the desktop's selection was never asked for";
}

TEST_F(FileActionsDo, ZipRenameMoveAndPdfEachKeepTheirUndo) {
  const fs::path a = files.path() / L"a.jpg", b = files.path() / L"b.jpg",
                 notes = files.path() / L"notes.txt";
  ASSERT_TRUE(write_file_flushed(a, tiny_jpeg()));
  ASSERT_TRUE(write_file_flushed(b, tiny_jpeg()));
  ASSERT_TRUE(write_file_flushed(notes, "n"));
  ASSERT_TRUE(prefix_ps.placed());

  select({a, b});
  const ProgramRun pdf = run(L"make a pdf of these pictures");
  EXPECT_EQ(pdf.out, "You: make a pdf of these pictures\nSorvel: Made a.pdf.\n") << pdf.err;
  const fs::path made = files.path() / L"a.pdf";
  auto bytes = read_whole_file(made);
  ASSERT_TRUE(bytes) << "no a.pdf";
  EXPECT_TRUE(bytes->starts_with("%PDF-1.4\n"));
  EXPECT_NE(bytes->find("/Count 2"), std::string::npos);
  nlohmann::json undo = last_undo();
  EXPECT_EQ(undo.value("kind", ""), "made") << undo.dump();
  EXPECT_EQ(undo["files"], nlohmann::json::array({path_to_utf8(made)}));
  keep_for_qpdf(made);

  select({notes});
  ps.answer("zip", "makes", "");
  const ProgramRun zip = run(L"zip it");
  EXPECT_EQ(zip.out, "You: zip it\nSorvel: Zipped into notes.zip.\n") << zip.err;
  EXPECT_TRUE(fs::exists(files.path() / L"notes.zip"));
  undo = last_undo();
  EXPECT_EQ(undo.value("kind", ""), "made") << undo.dump();
  EXPECT_EQ(undo["files"], nlohmann::json::array({path_to_utf8(files.path() / L"notes.zip")}));

  select({notes});
  const ProgramRun renamed = run(L"rename this to Q3 Report");
  EXPECT_EQ(renamed.out, "You: rename this to Q3 Report\nSorvel: Renamed notes.txt.\n") << renamed.err;
  const fs::path report = files.path() / L"Q3 Report.txt";
  EXPECT_TRUE(fs::exists(report));
  undo = last_undo();
  EXPECT_EQ(undo.value("kind", ""), "back");
  EXPECT_EQ(undo["pairs"],
            nlohmann::json::array({nlohmann::json::array({path_to_utf8(report), path_to_utf8(notes)})}));

  TempFolder documents{"files-documents"};
  select({report});
  ps.answer("known-folder", "out", path_to_utf8(documents.path()) + "\r\n");
  const ProgramRun moved = run(L"move it to my documents folder");
  const std::string folder = path_to_utf8(documents.path().filename());
  EXPECT_EQ(moved.out,
            "You: move it to my documents folder\nSorvel: Moved Q3 Report.txt to " + folder + ".\n")
      << moved.err;
  const fs::path moved_to = documents.path() / L"Q3 Report.txt";
  EXPECT_TRUE(fs::exists(moved_to));
  EXPECT_FALSE(fs::exists(report));
  undo = last_undo();
  EXPECT_EQ(undo.value("kind", ""), "back");
  EXPECT_EQ(undo["pairs"],
            nlohmann::json::array({nlohmann::json::array({path_to_utf8(moved_to), path_to_utf8(report)})}));
}

std::string tiny_jpeg() {
  const std::vector<std::uint8_t> grey(16 * 8 * 3, 128);
  auto jpeg = encode_jpeg_bgr(grey, 16, 8);
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

}  // namespace
}  // namespace sorvel
