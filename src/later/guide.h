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

// What the add-on saw of the page in Sorvel's own Chrome window.
struct ChromePage {
  std::string address;
  std::string title;
};

class GuideModes {
 public:
  virtual ~GuideModes() = default;
  // None when no page is open.
  [[nodiscard]] virtual HandsResult<std::optional<ChromePage>> see_chrome_page(
      Hands& hands, std::uint64_t turn, std::optional<std::uint32_t> picture_side, bool note_things) = 0;
  virtual ToolResult text_only_look_result(const std::string& prefix,
                                           const std::optional<ChromePage>& page) = 0;
  [[nodiscard]] virtual HandsResult<ToolResult> run_design(Hands& hands, std::uint64_t turn,
                                                           const std::string& name,
                                                           const std::vector<DrawingPart>& parts) = 0;
  [[nodiscard]] virtual HandsDone background_act(Hands& hands, std::uint64_t turn, const Action& action,
                                                 std::optional<std::uint64_t> picture,
                                                 const std::string& reason,
                                                 std::optional<std::uint64_t> step) = 0;
};

std::shared_ptr<GuideModes> not_built_guide_modes();

}  // namespace sorvel
