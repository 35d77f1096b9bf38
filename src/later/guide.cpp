#include "later/guide.h"

#include "hands/look.h"

namespace sorvel {

namespace {

constexpr std::string_view not_built =
    "Show only, Guide, Background, design and measuring are not built yet.";

class NotBuiltGuide final : public GuideModes {
 public:
  HandsResult<std::optional<ChromePage>> see_chrome_page(Hands&, std::uint64_t, std::optional<std::uint32_t>,
                                                         bool) override {
    return refuse(std::string(not_built));
  }
  ToolResult text_only_look_result(const std::string& prefix, const std::optional<ChromePage>&) override {
    return tool_text_result(prefix + std::string(not_built));
  }
  HandsResult<ToolResult> run_design(Hands&, std::uint64_t, const std::string&,
                                     const std::vector<DrawingPart>&) override {
    return refuse(std::string(not_built));
  }
  HandsDone background_act(Hands&, std::uint64_t, const Action&, std::optional<std::uint64_t>,
                           const std::string&, std::optional<std::uint64_t>) override {
    return refuse(std::string(not_built));
  }
};

}  // namespace

std::shared_ptr<GuideModes> not_built_guide_modes() {
  static const std::shared_ptr<GuideModes> guide = std::make_shared<NotBuiltGuide>();
  return guide;
}

}  // namespace sorvel
