#pragma once
// The websocket wire format (RFC 6455) over a loopback stream, for the two
// ends that Sorvel writes itself: the host build's plain client and the
// scripted servers of the tests. The Windows build's client is WinHTTP's and
// does not use this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/sockets.h"

namespace sorvel::websocket {

enum class Opcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

using Mask = std::array<std::uint8_t, 4>;

std::array<std::uint8_t, 20> sha1(std::string_view bytes);

// The Sec-WebSocket-Accept value that proves a server read the client's key.
std::string accept_key(std::string_view client_key);

// One whole frame; a client's frames carry a mask, a server's none.
std::string encode_frame(Opcode opcode, std::string_view payload, bool fin, const std::optional<Mask>& mask);

// A close frame's body: nothing without a code, else the code in network
// order and the reason.
std::string close_payload(std::optional<std::uint16_t> code, std::string_view reason);

struct Frame {
  Opcode opcode = Opcode::Text;
  bool fin = true;
  bool masked = false;
  std::string payload;  // unmasked
};

enum class FrameProblem : std::uint8_t {
  Ended,      // the stream closed or failed
  Malformed,  // reserved bits, an unknown opcode, a bad control frame
  TooLarge,   // a payload beyond the limit
};

struct FrameRead {
  std::optional<Frame> frame;
  FrameProblem problem = FrameProblem::Ended;
};

// Reads one frame, its payload at most `limit` bytes.
FrameRead read_frame(TcpStream& stream, std::size_t limit);

// The code and reason of a close frame's body; none when the body is one
// byte long, which no valid close frame is.
struct CloseBody {
  std::optional<std::uint16_t> code;
  std::string reason;
};
std::optional<CloseBody> read_close_payload(std::string_view payload);

}  // namespace sorvel::websocket
