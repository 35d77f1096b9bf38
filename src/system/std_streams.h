#pragma once
// Standard input and output as raw bytes through the system's own handles.
// The C runtime's text mode would write "\r\n" for "\n" and end input at a
// 0x1A byte, which can be part of a length-prefixed frame.
#include <cstddef>
#include <memory>
#include <string_view>

namespace sorvel {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `max` bytes into `into`; 0 at the end of input or on a failure.
  virtual std::size_t read(char* into, std::size_t max) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Every byte, or false.
  virtual bool write(std::string_view bytes) = 0;
};

std::unique_ptr<ByteSource> standard_input();
std::unique_ptr<ByteSink> standard_output();

}  // namespace sorvel
