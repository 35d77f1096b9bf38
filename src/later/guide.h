#pragma once
// Stands in for the design tool, which is not built yet. The hands reach it
// through this one interface; the issue that builds it replaces this file
// whole. Its one operation says it is not built.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hands/page_language.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

class GuideModes {
 public:
  virtual ~GuideModes() = default;
  [[nodiscard]] virtual HandsResult<ToolResult> run_design(Hands& hands, std::uint64_t turn,
                                                           const std::string& name,
                                                           const std::vector<DrawingPart>& parts) = 0;
};

std::shared_ptr<GuideModes> not_built_guide_modes();

}  // namespace sorvel
