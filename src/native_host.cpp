#include "native_host.h"

#include "connections.h"
#include "door.h"
#include "door_client.h"
#include "line_reader.h"
#include "system/files.h"
#include "text.h"
#include "web/addon_key.h"

namespace sorvel {

namespace {

// A line longer than this is not read to its end: trimmed, it could only
// fit a message to Chrome if it were mostly white space.
constexpr std::size_t host_max_line_read = 2u << 20;

bool read_exactly(ByteSource& in, char* into, std::size_t count) {
  while (count > 0) {
    const std::size_t n = in.read(into, count);
    if (n == 0) return false;
    into += n;
    count -= n;
  }
  return true;
}

}  // namespace

void addon_host_reader(std::shared_ptr<ByteSource> in, std::shared_ptr<TcpStream> stream) {
  std::string message;
  for (;;) {
    unsigned char size[4];
    if (!read_exactly(*in, reinterpret_cast<char*>(size), 4)) break;
    const std::uint32_t length =
        static_cast<std::uint32_t>(size[0]) | static_cast<std::uint32_t>(size[1]) << 8 |
        static_cast<std::uint32_t>(size[2]) << 16 | static_cast<std::uint32_t>(size[3]) << 24;
    if (length > host_max_from_chrome) break;
    message.resize(length);
    if (!read_exactly(*in, message.data(), length)) break;
    std::erase_if(message, [](char c) { return c == '\n' || c == '\r'; });
    message += '\n';
    if (!stream->write_all(message)) break;
  }
  stream->close();
}

Done run_native_host(const std::vector<std::string>& words, const Platform& platform,
                     std::shared_ptr<ByteSource> in, ByteSink& out) {
  if (words.empty() || words[0] != addon_origin) return fail("Only Sorvel's own add-on may use this.");
  auto data = platform.roaming_data_dir();
  if (!data) return done();
  auto line = read_whole_file(*data / path_from_utf8("add-on-door.txt"));
  if (!line) return done();
  std::shared_ptr<TcpStream> stream = connect_door_file(platform, *line);
  if (!stream) return done();
  if (Done started = threads_left_to_the_process().start(
          stream, [in = std::move(in), stream] { addon_host_reader(in, stream); });
      !started) {
    stream->close();
    return fail(started.error());
  }
  StreamSource from_door(*stream);
  LineReader reader(from_door, host_max_line_read);
  std::string got;
  while (reader.next(got) == LineRead::Line) {
    const std::string_view message = trim_ascii_space(got);
    if (message.size() > host_max_to_chrome) break;
    const auto n = static_cast<std::uint32_t>(message.size());
    std::string frame{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                      static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)};
    frame += message;
    if (!out.write(frame)) break;
  }
  stream->close();
  return done();
}

}  // namespace sorvel
