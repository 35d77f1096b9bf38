#include "instant/actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "instant/actions_pictures.h"
#include "support/fake_file_shell.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using Kind = FileChange::Kind;
using testing::FakeFileShell;
using testing::TempFolder;

void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FileChange made(std::vector<fs::path> files) {
  return FileChange{Kind::Made, {}, std::move(files), {}};
}

// Pictures as "RAW", width and height (4 bytes each, little end first) and
// straight RGBA bytes, so tests decide every pixel and every file size.
std::string raw_picture(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 128, std::size_t padding = 0) {
  std::string out = "RAW";
  for (std::uint32_t v : {w, h})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i)
    out += {char(shade), char(shade / 2), char(255 - shade), char(255)};
  out.append(padding, '\0');
  return out;
}

struct CodecLog {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> png_sizes;
};

PictureCodec raw_codec(std::shared_ptr<CodecLog> log = std::make_shared<CodecLog>()) {
  PictureCodec codec;
  codec.decode = [](std::span<const std::uint8_t> bytes) -> Result<Picture> {
    if (bytes.size() < 11 || bytes[0] != 'R' || bytes[1] != 'A' || bytes[2] != 'W') return fail("0x88982F50");
    auto side = [&](int at) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
      return v;
    };
    Picture p{side(3), side(7), false, {}};
    p.rgba.assign(bytes.begin() + 11, bytes.begin() + 11 + std::uint64_t{p.width} * p.height * 4);
    return p;
  };
  codec.encode_png = [log](const Picture& p) -> Result<std::string> {
    log->png_sizes.emplace_back(p.width, p.height);
    return std::string("\x89PNG fake");
  };
  return codec;
}

struct Ops : ::testing::Test {
  TempFolder temp;
  FakeFileShell shell;
  std::atomic<bool> stop{false};
  PictureCodec codec = raw_codec();
  fs::path at(const char* name) const { return temp.path() / name; }
  FileOpResult run(FileOp op) { return run_file_op(op, shell, stop, codec); }
};

TEST_F(Ops, AZipKeepsItsArchiveInTheChangeEvenWhenItFails) {
  write(at("taken.zip"), "old");
  FileOpResult refused = run(FileOp{file_op::MakeZip{{at("a")}, at("taken.zip")}});
  EXPECT_EQ(refused.result.error(), "taken.zip is already there.");
  EXPECT_EQ(refused.change, std::nullopt);
  EXPECT_TRUE(shell.zips.empty());

  shell.zip_result = fail("Could not make the zip file.");
  FileOpResult failed = run(FileOp{file_op::MakeZip{{at("a")}, at("new.zip")}});
  EXPECT_EQ(failed.result.error(), "Could not make the zip file.");
  EXPECT_EQ(failed.change, made({at("new.zip")}));

  FileOpResult extracted = run(FileOp{file_op::Extract{at("x.zip"), at("x")}});
  EXPECT_TRUE(extracted.result);
  EXPECT_EQ(extracted.change, made({at("x")}));
}

TEST_F(Ops, MovesNoteOnlyThePairsDoneAsNowThenBefore) {
  int calls = 0;
  shell.move_rule = [&](const fs::path&, const fs::path&) -> std::expected<void, SystemError> {
    if (++calls == 2) return std::unexpected(SystemError{5, "Access is denied"});
    return {};
  };
  FileOpResult moved =
      run(FileOp{file_op::MovePairs{{{at("a"), at("b")}, {at("c"), at("d")}, {at("e"), at("f")}}}});
  EXPECT_EQ(moved.result.error(), "Could not move c (Access is denied).");
  EXPECT_EQ(moved.change, (FileChange{Kind::Back, {{at("b"), at("a")}}, {}, {}}));
  EXPECT_EQ(shell.moves.size(), 2u);

  // A stop between items ends the moves and keeps an empty change.
  stop = true;
  FileOpResult stopped = run(FileOp{file_op::MovePairs{{{at("g"), at("h")}}}});
  EXPECT_EQ(stopped.result.error(), std::string(stop_sentence));
  EXPECT_EQ(stopped.change, (FileChange{Kind::Back, {}, {}, {}}));
}

TEST_F(Ops, CopiesNeverIntoThemselvesButBesideASimilarName) {
  fs::create_directories(at("a") / "inner");
  write(at("a") / "inner" / "x.txt", "x");
  FileOpResult into = run(FileOp{file_op::CopyPairs{{{at("a"), at("a") / "b"}}}});
  EXPECT_EQ(into.result.error(), "A folder cannot be copied into itself.");
  EXPECT_EQ(into.change, made({}));
  FileOpResult same = run(FileOp{file_op::CopyPairs{{{at("a"), at("a")}}}});
  EXPECT_EQ(same.result.error(), "A folder cannot be copied into itself.");

  FileOpResult beside = run(FileOp{file_op::CopyPairs{{{at("a"), at("ab")}}}});
  ASSERT_TRUE(beside.result) << beside.result.error();
  EXPECT_EQ(beside.change, made({at("ab"), at("ab") / "inner", at("ab") / "inner" / "x.txt"}));
  EXPECT_EQ(read(at("ab") / "inner" / "x.txt"), "x");
}

TEST_F(Ops, ACopyStopsAtALinkAndKeepsWhatItMadeBefore) {
  fs::create_directories(at("src"));
  write(at("src") / "a.txt", "a");
  fs::create_symlink(at("src") / "a.txt", at("src") / "z-link");
  FileOpResult copied = run(FileOp{file_op::CopyPairs{{{at("src"), at("dst")}}}});
  EXPECT_EQ(copied.result.error(), "z-link is a link, so I did not copy it.");
  ASSERT_TRUE(copied.change);
  EXPECT_EQ(copied.change->files.front(), at("dst"));
  EXPECT_FALSE(fs::exists(at("dst") / "z-link"));
}

TEST_F(Ops, ACopiedFileKeepsItsTimeAndNothingIsEverReplaced) {
  write(at("old.txt"), "old");
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(at("old.txt"), then);
  FileOpResult copied = run(FileOp{file_op::CopyPairs{{{at("old.txt"), at("copy.txt")}}}});
  ASSERT_TRUE(copied.result);
  EXPECT_EQ(fs::last_write_time(at("copy.txt")), then);

  write(at("there.txt"), "keep me");
  FileOpResult refused = run(FileOp{file_op::CopyPairs{{{at("old.txt"), at("there.txt")}}}});
  EXPECT_FALSE(refused.result);
  EXPECT_EQ(read(at("there.txt")), "keep me");
  EXPECT_EQ(refused.change, made({}));
}

TEST_F(Ops, AStopInALargeCopyTakesTheHalfFileAway) {
  write(at("big"), "");
  fs::resize_file(at("big"), 64u << 20);
  std::jthread stopper([&](std::stop_token done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::file_size(at("copy"), ec) >= (1u << 20) && !ec) {
        stop = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  FileOpResult copied = run(FileOp{file_op::CopyPairs{{{at("big"), at("copy")}}}});
  stopper.request_stop();
  if (copied.result) GTEST_SKIP() << "the copy ended before the stop came";
  EXPECT_EQ(copied.result.error(), std::string(stop_sentence));
  EXPECT_EQ(copied.change, made({}));
  EXPECT_FALSE(fs::exists(at("copy")));
}

TEST_F(Ops, RecyclingLogsEveryPathWhateverTheShellSays) {
  shell.recycle_result = fail("Could not move them to the Recycle Bin.");
  FileOpResult recycled = run(FileOp{file_op::ToRecycleBin{{at("a"), at("b"), at("c")}}});
  EXPECT_EQ(recycled.result.error(), "Could not move them to the Recycle Bin.");
  EXPECT_EQ(recycled.change, (FileChange{Kind::Trashed, {}, {at("a"), at("b"), at("c")}, {}}));

  shell.restore_result = done();
  FileOpResult restored = run(FileOp{file_op::FromRecycleBin{{at("a"), at("b")}}});
  EXPECT_EQ(restored.change, made({at("a"), at("b")}));
  // The time by which Sorvel recycled them reaches the shell with each.
  ASSERT_TRUE(run(FileOp{file_op::FromRecycleBin{{at("c")}, 1234}}).result);
  EXPECT_EQ(shell.restore_bounds,
            (std::vector<std::optional<std::uint64_t>>{std::nullopt, std::nullopt, 1234}));
}

TEST(UniquePath, NumbersBesideTheName) {
  TempFolder temp;
  write(temp.path() / "report.docx", "");
  write(temp.path() / "report 2.docx", "");
  write(temp.path() / "notes", "");
  write(temp.path() / ".env", "");
  EXPECT_EQ(unique_path(temp.path() / "report.docx", {}), temp.path() / "report 3.docx");
  EXPECT_EQ(unique_path(temp.path() / "notes", {}), temp.path() / "notes 2");
  EXPECT_EQ(unique_path(temp.path() / ".env", {}), temp.path() / ".env 2");
  EXPECT_EQ(unique_path(temp.path() / "free.txt", {}), temp.path() / "free.txt");
  const std::vector<fs::path> taken{temp.path() / "free.txt", temp.path() / "free 2.txt"};
  EXPECT_EQ(unique_path(temp.path() / "free.txt", taken), temp.path() / "free 3.txt");
}

TEST_F(Ops, EmptyFoldersGoChildrenFirstAndAreListedParentsFirst) {
  fs::create_directories(at("x") / "y");
  fs::create_directories(at("full"));
  write(at("full") / "keep.txt", "");
  shell.recycle_rule = [](const std::vector<fs::path>& paths) {
    for (const auto& path : paths) fs::remove(path);
    return done();
  };
  FileOpResult gone =
      run(FileOp{file_op::RecycleEmptyFolders{{at("full"), at("x"), at("x") / "y", at("none")}}});
  ASSERT_TRUE(gone.result);
  ASSERT_EQ(shell.recycled.size(), 2u);
  EXPECT_EQ(shell.recycled[0], std::vector<fs::path>{at("x") / "y"});
  EXPECT_EQ(shell.recycled[1], std::vector<fs::path>{at("x")});
  EXPECT_EQ(gone.change, (FileChange{Kind::Trashed, {}, {at("x"), at("x") / "y"}, {}}));
  EXPECT_TRUE(fs::exists(at("full")));

  FileOpResult nothing = run(FileOp{file_op::RecycleEmptyFolders{{at("full")}}});
  EXPECT_EQ(nothing.change, std::nullopt);
}

TEST_F(Ops, ASequenceSkipsPartsWithNothingLeftAndGoesOn) {
  write(at("moved.txt"), "m");
  FileOpResult undone = run(FileOp{file_op::Sequence{{
      FileOp{file_op::ToRecycleBin{{at("gone1"), at("gone2")}}},
      FileOp{file_op::MovePairs{{{at("moved.txt"), at("back.txt")}, {at("gone3"), at("x")}}}},
  }}});
  ASSERT_TRUE(undone.result);
  EXPECT_TRUE(shell.recycled.empty());
  ASSERT_EQ(shell.moves.size(), 1u);
  EXPECT_EQ(shell.moves[0], (PathPair{at("moved.txt"), at("back.txt")}));
  EXPECT_EQ(undone.change,
            (FileChange{
                Kind::Steps, {}, {}, {FileChange{Kind::Back, {{at("back.txt"), at("moved.txt")}}, {}, {}}}}));
}

TEST_F(Ops, EachPartOfASequenceIsTrimmedToWhatStillApplies) {
  write(at("here"), "h");
  using Paths = std::vector<fs::path>;
  auto recycled = [&] { return shell.recycled.empty() ? Paths{} : shell.recycled.back(); };
  auto moved = [&] {
    Paths out;
    for (const auto& move : shell.moves) out.push_back(move.first);
    return out;
  };
  auto restored = [&] { return shell.restored; };
  struct Case {
    const char* what;
    FileOp part;
    std::function<Paths()> reached;  // what of the part reached the shell
    Paths expected;
  };
  const std::vector<Case> cases{
      {"recycle what is still there",
       FileOp{file_op::ToRecycleBin{{at("gone"), at("here")}}},
       recycled,
       {at("here")}},
      {"move back what is still there",
       FileOp{file_op::MovePairs{{{at("gone"), at("x")}, {at("here"), at("y")}}}},
       moved,
       {at("here")}},
      {"restore only where nothing stands again",
       FileOp{file_op::FromRecycleBin{{at("here"), at("free")}}},
       restored,
       {at("free")}},
      {"a restore where something stands again is skipped",
       FileOp{file_op::FromRecycleBin{{at("here")}}},
       restored,
       {}},
  };
  for (const Case& c : cases) {
    shell.recycled.clear();
    shell.moves.clear();
    shell.restored.clear();
    FileOpResult undone = run(FileOp{file_op::Sequence{{c.part}}});
    EXPECT_TRUE(undone.result) << c.what;
    EXPECT_EQ(c.reached(), c.expected) << c.what;
  }
}

TEST_F(Ops, PuttingBackAnOldVersionEitherWay) {
  std::vector<std::string> binned;
  shell.recycle_rule = [&](const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
      binned.push_back(read(path));
      fs::remove(path);
    }
    return done();
  };
  fs::create_directories(at("kept"));
  write(at("kept") / "a.txt", "old a");
  write(at("kept") / "b.txt", "old b");
  write(at("b.txt"), "new b");
  FileOpResult put = run(FileOp{
      file_op::PutBackOld{{{at("a.txt"), at("kept") / "a.txt"}, {at("b.txt"), at("kept") / "b.txt"}}}});
  ASSERT_TRUE(put.result) << put.result.error();
  EXPECT_EQ(read(at("a.txt")), "old a");
  EXPECT_EQ(read(at("b.txt")), "old b");
  // The newer b was copied beside the kept copy, and the file that held it
  // went to the Recycle Bin under the free name beside it: the old bytes
  // went into b.txt itself.
  EXPECT_EQ(read(at("kept") / "b 2.txt"), "new b");
  EXPECT_EQ(shell.recycled, std::vector<std::vector<fs::path>>{{at("b 2.txt")}});
  EXPECT_EQ(binned, std::vector<std::string>{"new b"});
  EXPECT_FALSE(fs::exists(at(".b.txt.sorvel-put-back")));
  EXPECT_EQ(put.change,
            (FileChange{Kind::Steps,
                        {},
                        {},
                        {made({at("a.txt")}),
                         FileChange{Kind::Changed, {{at("b.txt"), at("kept") / "b 2.txt"}}, {}, {}}}}));
}

TEST(PictureSizes, ShrinkFitsTheLongerSideTo2560) {
  EXPECT_EQ(fit_within(4000, 3000, 2560), (PictureSide{2560, 1920}));
  EXPECT_EQ(fit_within(3000, 4000, 2560), (PictureSide{1920, 2560}));
  EXPECT_EQ(fit_within(1000, 800, 2560), (PictureSide{1000, 800}));
  EXPECT_EQ(fit_within(100000, 1, 2560), (PictureSide{2560, 1}));
  EXPECT_EQ(fit_within(2561, 2561, 2560), (PictureSide{2560, 2560}));
}

TEST_F(Ops, ShrinkWritesOnlyWhatGetsSmaller) {
  // Long and thin keeps the test quick while still being resampled.
  write(at("wide.png"), raw_picture(3000, 10, 128, 200000));
  write(at("small.png"), raw_picture(40, 30, 30, 50000));
  write(at("tiny.bmp"), raw_picture(2, 2, 10));  // a JPEG of it is larger than the file
  FileOpResult shrunk = run(FileOp{file_op::ShrinkPictures{{{at("wide.png"), at("wide-compressed.jpg")},
                                                            {at("small.png"), at("small-compressed.jpg")},
                                                            {at("tiny.bmp"), at("tiny-compressed.jpg")}}}});
  ASSERT_TRUE(shrunk.result) << shrunk.result.error();
  EXPECT_EQ(*shrunk.result, " 1 were already as small as I can make them.");
  EXPECT_EQ(shrunk.change, made({at("wide-compressed.jpg"), at("small-compressed.jpg")}));
  EXPECT_FALSE(fs::exists(at("tiny-compressed.jpg")));
  const std::string jpeg = read(at("wide-compressed.jpg"));
  // The frame header holds height then width: 2560 × 9.
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 5]) * 256 + static_cast<unsigned char>(jpeg[sof + 6]), 9);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 7]) * 256 + static_cast<unsigned char>(jpeg[sof + 8]),
            2560);

  FileOpResult none = run(FileOp{file_op::ShrinkPictures{{{at("tiny.bmp"), at("tiny-2.jpg")}}}});
  EXPECT_EQ(none.result.error(), "They are already as small as I can make them.");
  write(at("broken.jpg"), "not a picture");
  FileOpResult broken = run(FileOp{file_op::ShrinkPictures{{{at("broken.jpg"), at("b.jpg")}}}});
  EXPECT_EQ(broken.result.error(), "Could not read broken.jpg (0x88982F50).");
}

TEST_F(Ops, ConvertWritesPngOnlyForALowerCasePngName) {
  auto log = std::make_shared<CodecLog>();
  codec = raw_codec(log);
  write(at("p.bmp"), raw_picture(4, 3));
  FileOpResult converted = run(FileOp{file_op::ConvertPictures{
      {{at("p.bmp"), at("x.png")}, {at("p.bmp"), at("x.PNG")}, {at("p.bmp"), at("x.jpg")}}}});
  ASSERT_TRUE(converted.result) << converted.result.error();
  EXPECT_EQ(log->png_sizes.size(), 1u);
  EXPECT_EQ(read(at("x.png")), "\x89PNG fake");
  EXPECT_EQ(read(at("x.PNG")).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(read(at("x.jpg")).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(converted.change, made({at("x.png"), at("x.PNG"), at("x.jpg")}));

  FileOpResult taken =
      run(FileOp{file_op::ConvertPictures{{{at("p.bmp"), at("new.jpg")}, {at("p.bmp"), at("x.jpg")}}}});
  EXPECT_EQ(taken.result.error(), "x.jpg is already there.");
  EXPECT_EQ(taken.change, made({at("new.jpg")}));
}

TEST_F(Ops, APdfIsMadeOnlyWhenItWasWritten) {
  write(at("a.bmp"), raw_picture(20, 10));
  write(at("bad.bmp"), "nope");
  FileOpResult failed = run(FileOp{file_op::PicturesToPdf{{at("a.bmp"), at("bad.bmp")}, at("a.pdf")}});
  EXPECT_EQ(failed.result.error(), "Could not read bad.bmp (0x88982F50).");
  EXPECT_EQ(failed.change, std::nullopt);
  EXPECT_FALSE(fs::exists(at("a.pdf")));
  FileOpResult pdf = run(FileOp{file_op::PicturesToPdf{{at("a.bmp")}, at("a.pdf")}});
  ASSERT_TRUE(pdf.result);
  EXPECT_EQ(pdf.change, made({at("a.pdf")}));
  const std::string bytes = read(at("a.pdf"));
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n"));
  EXPECT_NE(bytes.find("/MediaBox [0 0 9.599999 4.7999997]"), std::string::npos);
}

TEST(Lanczos, MatchesADirectTwoDimensionalSum) {
  Picture p{13, 9, false, {}};
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x)
      for (int c = 0; c < 4; ++c)
        p.rgba.push_back(c == 3 ? 255 : static_cast<std::uint8_t>((x * 37 + y * 91 + c * 50) % 256));
  const std::uint32_t w = 5, h = 4;
  const Picture out = resample_lanczos3(p, w, h);
  auto kernel = [](double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3) return 0.0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
  };
  const double sx = double(p.width) / w, sy = double(p.height) / h;
  for (std::uint32_t oy = 0; oy < h; ++oy)
    for (std::uint32_t ox = 0; ox < w; ++ox)
      for (int c = 0; c < 3; ++c) {
        double sum = 0, weight = 0;
        for (std::uint32_t y = 0; y < p.height; ++y)
          for (std::uint32_t x = 0; x < p.width; ++x) {
            const double k =
                kernel((x + 0.5 - (ox + 0.5) * sx) / sx) * kernel((y + 0.5 - (oy + 0.5) * sy) / sy);
            sum += k * p.rgba[(y * p.width + x) * 4 + c];
            weight += k;
          }
        const double expected = std::clamp(sum / weight, 0.0, 255.0);
        EXPECT_NEAR(out.rgba[(oy * w + ox) * 4 + c], expected, 1.0) << ox << "," << oy << "," << c;
      }
}

}  // namespace
}  // namespace sorvel
