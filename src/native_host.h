#pragma once
// The native-messaging host that Chrome starts for Sorvel's own add-on: it
// joins the running app's door with the add-on's token and turns Chrome's
// length-prefixed messages into lines on the door, and the door's lines back
// into messages. It never reads what the messages say.
#include <memory>
#include <string>
#include <vector>

#include "result.h"
#include "system/platform.h"
#include "system/sockets.h"
#include "system/std_streams.h"

namespace sorvel {

inline constexpr std::uint32_t host_max_from_chrome = 3u * (1u << 24) - 1;
inline constexpr std::size_t host_max_to_chrome = (1u << 20) - 1;

// `words` are the command words, the origin first. Every failure after the
// origin check ends quietly, except a socket that cannot be shared.
Done run_native_host(const std::vector<std::string>& words, const Platform& platform,
                     std::shared_ptr<ByteSource> in, ByteSink& out);

// Chrome's messages from `in` as lines on the socket, until either ends;
// then the socket is shut in both directions, which ends the other way too.
void addon_host_reader(std::shared_ptr<ByteSource> in, std::shared_ptr<TcpStream> stream);

}  // namespace sorvel
