#include "system/websocket_frames.h"

#include <cstring>
#include <span>

#include "base64.h"

namespace sorvel::websocket {

namespace {

std::uint32_t rotl(std::uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

bool read_exact(TcpStream& stream, std::span<char> into) {
  while (!into.empty()) {
    const std::size_t got = stream.read_some_into(into);
    if (got == 0) return false;
    into = into.subspan(got);
  }
  return true;
}

bool is_control(Opcode opcode) {
  return (static_cast<std::uint8_t>(opcode) & 0x8) != 0;
}

bool is_known(std::uint8_t opcode) {
  return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

}  // namespace

// Only the handshake's proof uses it, where SHA-1 is what the protocol fixes.
std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string data(bytes);
  const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
  data.push_back(static_cast<char>(0x80));
  while (data.size() % 64 != 56) data.push_back('\0');
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<char>((bit_length >> (i * 8)) & 0xFF));

  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(data.data() + block + static_cast<std::size_t>(i) * 4);
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> out{};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j)
      out[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
  }
  return out;
}

std::string accept_key(std::string_view client_key) {
  const auto digest = sha1(std::string(client_key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string encode_frame(Opcode opcode, std::string_view payload, bool fin, const std::optional<Mask>& mask) {
  std::string out;
  out.reserve(payload.size() + 14);
  out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
  const std::uint8_t mask_bit = mask ? 0x80 : 0x00;
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(mask_bit | payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    out.push_back(static_cast<char>(mask_bit | 127));
    const auto size = static_cast<std::uint64_t>(payload.size());
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((size >> (i * 8)) & 0xFF));
  }
  if (!mask) {
    out.append(payload);
    return out;
  }
  out.append(reinterpret_cast<const char*>(mask->data()), mask->size());
  const std::size_t start = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    out[start + i] = static_cast<char>(static_cast<std::uint8_t>(out[start + i]) ^ (*mask)[i % 4]);
  }
  return out;
}

std::string close_payload(std::optional<std::uint16_t> code, std::string_view reason) {
  if (!code) return {};
  std::string out;
  out.push_back(static_cast<char>(*code >> 8));
  out.push_back(static_cast<char>(*code & 0xFF));
  out.append(reason);
  return out;
}

FrameRead read_frame(TcpStream& stream, std::size_t limit) {
  char head[2];
  if (!read_exact(stream, head)) return {};
  const auto b0 = static_cast<std::uint8_t>(head[0]);
  const auto b1 = static_cast<std::uint8_t>(head[1]);
  Frame frame;
  frame.fin = (b0 & 0x80) != 0;
  const std::uint8_t opcode = b0 & 0x0F;
  if ((b0 & 0x70) != 0 || !is_known(opcode)) return {std::nullopt, FrameProblem::Malformed};
  frame.opcode = static_cast<Opcode>(opcode);
  frame.masked = (b1 & 0x80) != 0;
  std::uint64_t size = b1 & 0x7F;
  if (size == 126) {
    unsigned char ext[2];
    if (!read_exact(stream, std::span(reinterpret_cast<char*>(ext), 2))) return {};
    size = (std::uint64_t{ext[0]} << 8) | ext[1];
  } else if (size == 127) {
    unsigned char ext[8];
    if (!read_exact(stream, std::span(reinterpret_cast<char*>(ext), 8))) return {};
    size = 0;
    for (unsigned char c : ext) size = (size << 8) | c;
    if (size >> 63) return {std::nullopt, FrameProblem::Malformed};
  }
  if (is_control(frame.opcode) && (size > 125 || !frame.fin)) return {std::nullopt, FrameProblem::Malformed};
  if (size > limit) return {std::nullopt, FrameProblem::TooLarge};
  Mask mask{};
  if (frame.masked && !read_exact(stream, std::span(reinterpret_cast<char*>(mask.data()), 4))) return {};
  frame.payload.resize(static_cast<std::size_t>(size));
  if (!read_exact(stream, frame.payload)) return {};
  if (frame.masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i) {
      frame.payload[i] = static_cast<char>(static_cast<std::uint8_t>(frame.payload[i]) ^ mask[i % 4]);
    }
  }
  return {std::move(frame), FrameProblem::Ended};
}

std::optional<CloseBody> read_close_payload(std::string_view payload) {
  if (payload.empty()) return CloseBody{};
  if (payload.size() == 1) return std::nullopt;
  CloseBody body;
  body.code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                         static_cast<std::uint8_t>(payload[1]));
  body.reason = std::string(payload.substr(2));
  return body;
}

}  // namespace sorvel::websocket
