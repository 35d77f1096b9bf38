#pragma once
// How a hands worker answers one tool call of its MCP session: an outside
// assistant's in a working turn of its own, after the person's Confirm
// before its first use of the mouse and keyboard; a brain session's child's
// in the brain turn that is running.
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "result.h"

namespace sorvel {

struct McpSession;

inline constexpr std::uint32_t outside_picture_side = 16384;

ToolResult answer_hands_call(McpSession& session, const Result<ToolRequest>& call);

}  // namespace sorvel
