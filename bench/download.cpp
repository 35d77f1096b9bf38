// download_model of a 256 MiB body from a loopback server: how fast it goes
// through the digest and onto the disk, and how much the process grows
// meanwhile. The server sends one 64 KiB block again and again, so the
// figures are the download's own.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "../tests/support/temp_folder.h"
#include "figures.h"
#include "system/digest.h"
#include "system/files.h"
#include "system/sockets.h"
#include "voice/downloads.h"

namespace {

using namespace sorvel;

constexpr std::size_t block_size = 65536;
constexpr std::size_t blocks = 4096;  // 256 MiB

std::string block() {
  std::string b(block_size, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131 + 7) % 251);
  return b;
}

// The resident size in KiB from the system's process table, where there is
// one to read (under Wine through the drive that shows the Linux root).
std::optional<long long> resident_kib() {
  for (const char* where : {"/proc/self/status", "Z:\\proc\\self\\status"}) {
    auto text = read_whole_file(path_from_utf8(where));
    if (!text) continue;
    const std::size_t at = text->find("VmRSS:");
    long long kib = 0;
    if (at != std::string::npos && std::sscanf(text->c_str() + at, "VmRSS: %lld kB", &kib) == 1) return kib;
  }
  return std::nullopt;
}

void serve(TcpListener& listener, const std::string& piece) {
  std::unique_ptr<TcpStream> stream = listener.accept();
  if (!stream) return;
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::string got = stream->read_some(4096);
    if (got.empty()) return;
    head += got;
  }
  if (!stream->write_all(fmt::format("HTTP/1.1 200 OK\r\ncontent-length: {}\r\nconnection: close\r\n\r\n",
                                     block_size * blocks)))
    return;
  for (std::size_t i = 0; i < blocks; ++i) {
    if (!stream->write_all(piece)) return;
  }
  stream->finish_writing();
  while (!stream->read_some(4096).empty()) {
  }
}

}  // namespace

int main() {
  const std::string piece = block();
  Sha256Stream whole;
  for (std::size_t i = 0; i < blocks; ++i) whole.add(piece);
  const std::string digest = *finish_hex(whole);

  auto listener = listen_loopback();
  if (!listener) {
    std::fprintf(stderr, "download: no loopback listener\n");
    return 1;
  }
  sorvel::testing::TempFolder temp("bench-download");
  const std::filesystem::path target = temp.path() / "model.bin";
  const std::string address = fmt::format("http://127.0.0.1:{}/model.bin", (*listener)->port());
  std::thread server([&] { serve(**listener, piece); });

  std::atomic<bool> stop{false};
  const std::optional<long long> before = resident_kib();
  std::optional<long long> peak = before;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t reports = 0;
  const Done fetched = download_model(address, target, block_size * blocks, digest, stop, [&](std::uint64_t) {
    // The process table is read now and then, not on every block.
    if (++reports % 256 == 0 && peak) peak = std::max(*peak, resident_kib().value_or(*peak));
  });
  const double ms = sorvel::bench::ms_since(start);
  (*listener)->close();
  server.join();
  if (!fetched) {
    std::fprintf(stderr, "download: %s\n", fetched.error().c_str());
    return 1;
  }
  const double mb = static_cast<double>(block_size * blocks) / 1e6;
  std::printf("%s",
              fmt::format("download_model of 256 MiB from 127.0.0.1: {:.0f} MB/s (goal: at least 125)\n",
                          mb / (ms / 1000.0))
                  .c_str());
  if (before && peak) {
    std::printf("%s",
                fmt::format("download_model of 256 MiB, memory growth: {:.2f} MiB (goal: under 1 MiB)\n",
                            static_cast<double>(*peak - *before) / 1024.0)
                    .c_str());
  } else {
    std::printf("download_model of 256 MiB, memory growth: not measurable here (no process table)\n");
  }
  return 0;
}
