#pragma once
// Stands in for the hands' answer to an MCP client's tool call until the
// hands workers answer them: a call that could not be read says why, every
// other one that the hands are not built yet.
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "result.h"

namespace sorvel {

struct McpSession;

ToolResult answer_hands_call(McpSession& session, const Result<ToolRequest>& call);

}  // namespace sorvel
