#pragma once
// The job's tools over one door connection: JSON-RPC in the shape of the
// Model Context Protocol, one message a line, for one job only.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "job/job_state.h"

namespace sorvel {

class Platform;
class TcpStream;

// Serves until the peer closes, the connection fails or a line runs past
// 4 MiB; the caller keeps the job alive meanwhile and closes the stream.
void serve_job_tools(std::shared_ptr<JobState> job, const Platform& platform, TcpStream& stream);

// One reply to one request line; none when the line gets no reply.
std::optional<std::string> job_tools_reply(JobState& job, const Platform& platform, std::string_view line);

nlohmann::json string_schema(std::string_view description);
nlohmann::json object_schema(nlohmann::json properties, std::vector<std::string> required);

struct JobToolEntry {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
};
nlohmann::json write_tool_list(const std::vector<JobToolEntry>& entries);

// The eight tools as tools/list sends them.
const std::vector<JobToolEntry>& job_tool_entries();

}  // namespace sorvel
