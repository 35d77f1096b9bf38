#include "later/guide.h"

namespace sorvel {

namespace {

constexpr std::string_view not_built = "The design tool is not built yet.";

class NotBuiltGuide final : public GuideModes {
 public:
  HandsResult<ToolResult> run_design(Hands&, std::uint64_t, const std::string&,
                                     const std::vector<DrawingPart>&) override {
    return refuse(std::string(not_built));
  }
};

}  // namespace

std::shared_ptr<GuideModes> not_built_guide_modes() {
  static const std::shared_ptr<GuideModes> guide = std::make_shared<NotBuiltGuide>();
  return guide;
}

}  // namespace sorvel
