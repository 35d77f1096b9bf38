#include "later/hands.h"

namespace sorvel {

ToolResult answer_hands_call(McpSession&, const Result<ToolRequest>& call) {
  if (!call) return tool_error_result("Not done. " + call.error());
  return tool_error_result("Not done. Sorvel's hands are not built yet.");
}

}  // namespace sorvel
