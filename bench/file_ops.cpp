// File actions at the sizes people give them: a 512 MiB copy beside the
// system's own copy of the same file, shrinking a 4000 × 3000 photo stage by
// stage, and the peak memory of a PDF of 40 such photos. Times are medians
// of a few runs; the copies take turns so the disk cache favours neither.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "figures.h"
#include "instant/actions.h"
#include "instant/actions_pictures.h"
#include "support/fake_file_shell.h"
#include "support/temp_folder.h"
#include "system/files.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif
#ifdef SORVEL_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace sorvel;
using sorvel::bench::median;
using sorvel::bench::ms_since;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint64_t kCopyBytes = 512ull << 20;
constexpr int kCopyRuns = 3;
constexpr int kShrinkRuns = 3;
constexpr int kPdfPictures = 40;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

// The pictures' decoder: the system's where there is one, else libjpeg-turbo.
PictureCodec bench_codec() {
#ifdef SORVEL_HAVE_TURBOJPEG
  PictureCodec codec;
  codec.decode = [](std::span<const std::uint8_t> bytes) -> Result<Picture> {
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    Picture picture;
    bool ok = tj && tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                                        &height, &subsampling, &colours) == 0;
    if (ok) {
      picture.width = static_cast<std::uint32_t>(width);
      picture.height = static_cast<std::uint32_t>(height);
      picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
      ok = tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), picture.rgba.data(),
                         width, 0, height, TJPF_RGBA, 0) == 0;
    }
    if (tj) tjDestroy(tj);
    if (!ok) return fail("libjpeg-turbo could not read the picture");
    return picture;
  };
  return codec;
#else
  return system_picture_codec();
#endif
}

// A photo-like picture: soft gradients, a few hard edges and a little grain,
// the same every run.
Picture photo() {
  Picture picture{kWidth, kHeight, false, {}};
  picture.rgba.resize(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 29) - 4;
      const bool block = ((x / 500) + (y / 375)) % 3 == 0;
      std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * kWidth + x) * 4;
      p[0] =
          static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(x * 200 / kWidth) + 30 + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(
          std::clamp<int>(static_cast<int>(y * 180 / kHeight) + 40 + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp<int>((block ? 220 : 90) + grain, 0, 255));
      p[3] = 255;
    }
  return picture;
}

bool write_pattern_file(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint32_t state = 7;
  for (std::uint64_t written = 0; written < bytes && out; written += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 4) {
      state = state * 1664525u + 1013904223u;
      std::memcpy(block.data() + i, &state, 4);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

bool system_copy(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  return CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
#else
  std::error_code ec;
  return fs::copy_file(from, to, ec);
#endif
}

void copy_figures(const fs::path& folder) {
  const fs::path source = folder / "source.bin", ours = folder / "ours.bin", system = folder / "system.bin";
  if (!write_pattern_file(source, kCopyBytes)) {
    std::printf("file_ops: could not write the 512 MiB file\n");
    return;
  }
  const std::atomic<bool> stop{false};
  std::vector<double> our_ms, system_ms;
  for (int run = 0; run < kCopyRuns; ++run) {
    std::error_code ec;
    auto start = Clock::now();
    std::vector<fs::path> made;
    const bool copied = static_cast<bool>(copy_path(source, ours, stop, made));
    our_ms.push_back(ms_since(start));
    start = Clock::now();
    const bool copied_too = system_copy(source, system);
    system_ms.push_back(ms_since(start));
    if (!copied || !copied_too || fs::file_size(ours, ec) != kCopyBytes) {
      std::printf("file_ops: a copy failed\n");
      return;
    }
    fs::remove(ours, ec);
    fs::remove(system, ec);
  }
  const double mib = static_cast<double>(kCopyBytes >> 20);
  const double ours_speed = mib / (median(our_ms) / 1000), system_speed = mib / (median(system_ms) / 1000);
  std::printf("file_ops: copy of 512 MiB, ours: %.0f ms (%.0f MiB/s)\n", median(our_ms), ours_speed);
  std::printf("file_ops: copy of 512 MiB, the system's: %.0f ms (%.0f MiB/s)\n", median(system_ms),
              system_speed);
  std::printf("file_ops: our copy's speed / the system's: %.2f (goal at least 0.80)\n",
              ours_speed / system_speed);
  std::error_code ec;
  fs::remove(source, ec);
}

// Each stage of one shrink as the action runs it, then the whole action.
void shrink_figures(const fs::path& source, const PictureCodec& codec) {
  std::vector<double> read_ms, decode_ms, resample_ms, encode_ms, write_ms;
  const fs::path out = source.parent_path() / "small.jpg";
  for (int run = 0; run < kShrinkRuns; ++run) {
    auto start = Clock::now();
    auto bytes = read_whole_file(source);
    read_ms.push_back(ms_since(start));
    if (!bytes) return;
    start = Clock::now();
    Result<Picture> decoded =
        codec.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    decode_ms.push_back(ms_since(start));
    if (!decoded) {
      std::printf("file_ops: the photo could not be decoded: %s\n", decoded.error().c_str());
      return;
    }
    start = Clock::now();
    const PictureSide side = fit_within(decoded->width, decoded->height, 2560);
    Picture small = resample_lanczos3(*decoded, side.width, side.height);
    resample_ms.push_back(ms_since(start));
    start = Clock::now();
    auto jpeg = encode_picture_jpeg(small, 75);
    encode_ms.push_back(ms_since(start));
    if (!jpeg) return;
    start = Clock::now();
    const bool written = static_cast<bool>(create_new_file(out, *jpeg));
    write_ms.push_back(ms_since(start));
    std::error_code ec;
    fs::remove(out, ec);
    if (!written) return;
  }
  std::printf("file_ops: shrink of 4000 x 3000 to 2560 x 1920, read: %.1f ms\n", median(read_ms));
  std::printf("file_ops: shrink, decode: %.1f ms\n", median(decode_ms));
  std::printf("file_ops: shrink, Lanczos-3 resample: %.1f ms\n", median(resample_ms));
  std::printf("file_ops: shrink, JPEG at 75: %.1f ms\n", median(encode_ms));
  std::printf("file_ops: shrink, write: %.1f ms\n", median(write_ms));

  testing::FakeFileShell shell;
  const std::atomic<bool> stop{false};
  std::vector<double> whole_ms;
  for (int run = 0; run < kShrinkRuns; ++run) {
    const auto start = Clock::now();
    FileOpResult result = run_file_op(FileOp{file_op::ShrinkPictures{{{source, out}}}}, shell, stop, codec);
    whole_ms.push_back(ms_since(start));
    std::error_code ec;
    fs::remove(out, ec);
    if (!result.result) {
      std::printf("file_ops: the shrink failed: %s\n", result.result.error().c_str());
      return;
    }
  }
  std::printf("file_ops: shrink, the whole action: %.1f ms\n", median(whole_ms));
}

// The process's memory now and at its peak so far, in bytes.
struct Memory {
  std::uint64_t now = 0, peak = 0;
};
std::optional<Memory> memory() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return Memory{counters.WorkingSetSize, counters.PeakWorkingSetSize};
#else
  auto text = read_whole_file("/proc/self/status");
  if (!text) return std::nullopt;
  auto field = [&](const char* name) -> std::optional<std::uint64_t> {
    const std::size_t at = text->find(std::string(name) + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(text->c_str() + at + std::strlen(name) + 1, nullptr, 10) * 1024;
  };
  auto now = field("VmRSS"), peak = field("VmHWM");
  if (!now || !peak) return std::nullopt;
  return Memory{*now, *peak};
#endif
}

void pdf_figures(const fs::path& folder, const fs::path& source, const PictureCodec& codec) {
  std::vector<fs::path> pictures;
  for (int i = 0; i < kPdfPictures; ++i) {
    pictures.push_back(folder / fmt::format("photo {}.jpg", i + 1));
    std::error_code ec;
    if (!fs::copy_file(source, pictures.back(), ec)) return;
  }
  const fs::path pdf = folder / "photos.pdf";
  testing::FakeFileShell shell;
  const std::atomic<bool> stop{false};
  const std::optional<Memory> before = memory();
  const auto start = Clock::now();
  FileOpResult result = run_file_op(FileOp{file_op::PicturesToPdf{pictures, pdf}}, shell, stop, codec);
  const double ms = ms_since(start);
  const std::optional<Memory> after = memory();
  if (!result.result) {
    std::printf("file_ops: the PDF failed: %s\n", result.result.error().c_str());
    return;
  }
  std::error_code ec;
  // The PDF is the JPEGs it holds and a little text around them.
  const double jpegs = static_cast<double>(fs::file_size(pdf, ec));
  const double decoded = static_cast<double>(std::uint64_t{kWidth} * kHeight * 4);
  const double mib = 1 << 20;
  const double goal = jpegs + 2 * decoded + 32 * mib;
  std::printf("file_ops: PDF of %d photos of 4000 x 3000: %.0f ms, %.1f MiB\n", kPdfPictures, ms,
              jpegs / mib);
  if (before && after)
    std::printf(
        "file_ops: PDF, peak memory above the start: %.1f MiB (goal at most %.1f MiB: JPEGs %.1f, two "
        "decoded pictures %.1f, 32)\n",
        static_cast<double>(after->peak - before->now) / mib, goal / mib, jpegs / mib, 2 * decoded / mib);
  else
    std::printf("file_ops: PDF, the peak memory could not be read\n");
  for (const auto& p : pictures) fs::remove(p, ec);
  fs::remove(pdf, ec);
}

// The PDF runs in a process of its own, so its peak counts nothing of the
// photo's making or of the other figures.
bool run_pdf_process(const fs::path& folder) {
#ifdef _WIN32
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring line = L"\"" + std::wstring(self, n) + L"\" pdf \"" + folder.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code == 0;
#else
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  std::fflush(stdout);
  return !ec && std::system(("'" + self.string() + "' pdf '" + folder.string() + "'").c_str()) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "pdf") {
    const fs::path folder = path_from_utf8(argv[2]);
    pdf_figures(folder, folder / "photo.jpg", bench_codec());
    return 0;
  }
  testing::TempFolder folder("bench-file-ops");
  const PictureCodec codec = bench_codec();
  {
    // The source photo at quality 92, as a camera might write it.
    auto jpeg = encode_picture_jpeg(photo(), 92);
    if (!jpeg || !create_new_file(folder.path() / "photo.jpg", *jpeg)) {
      std::printf("file_ops: could not write the photo\n");
      return 1;
    }
    std::printf("file_ops: the 4000 x 3000 photo is %.1f MiB as JPEG\n",
                static_cast<double>(jpeg->size()) / (1 << 20));
  }
  const fs::path source = folder.path() / "photo.jpg";
  if (!run_pdf_process(folder.path())) std::printf("file_ops: the PDF process failed\n");
  shrink_figures(source, codec);
  copy_figures(folder.path());
  return 0;
}
