#pragma once
// Stands in for Show only, Guide, Background work in Sorvel's own Chrome
// window, the design tool and measuring, which are not built yet. The hands
// reach all of them through this one interface; the issues that build them
// replace this file whole. Every operation here says it is not built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "act/action.h"
#include "hands/page_language.h"
#include "hands/tool_call.h"
#include "hands/tool_result.h"
#include "hands/turn.h"

namespace sorvel {

struct TakenPicture;

class GuideModes {
 public:
  virtual ~GuideModes() = default;
  [[nodiscard]] virtual HandsResult<ToolResult> show_steps(Hands& hands, std::uint64_t turn,
                                                           std::optional<std::uint64_t> picture,
                                                           const std::vector<Step>& steps) = 0;
  // The new picture when the person did the step with their own hands.
  [[nodiscard]] virtual HandsResult<std::optional<TakenPicture>> guide_loop(
      Hands& hands, std::uint64_t turn, const Action& action, std::optional<std::uint64_t> picture,
      const std::string& reason) = 0;
  [[nodiscard]] virtual HandsResult<ToolResult> run_design(Hands& hands, std::uint64_t turn,
                                                           const std::string& name,
                                                           const std::vector<DrawingPart>& parts) = 0;
  virtual std::string measure_area(const ScreenCapture& capture, const std::vector<MeasurePlace>& places) = 0;
};

std::shared_ptr<GuideModes> not_built_guide_modes();

}  // namespace sorvel
