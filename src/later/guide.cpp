#include "later/guide.h"

#include "hands/look.h"

namespace sorvel {

namespace {

constexpr std::string_view not_built =
    "Show only, Guide, Background, design and measuring are not built yet.";

class NotBuiltGuide final : public GuideModes {
 public:
  HandsResult<ToolResult> show_steps(Hands&, std::uint64_t, std::optional<std::uint64_t>,
                                     const std::vector<Step>&) override {
    return refuse(std::string(not_built));
  }
  HandsResult<std::optional<TakenPicture>> guide_loop(Hands&, std::uint64_t, const Action&,
                                                      std::optional<std::uint64_t>,
                                                      const std::string&) override {
    return refuse(std::string(not_built));
  }
  HandsResult<ToolResult> run_design(Hands&, std::uint64_t, const std::string&,
                                     const std::vector<DrawingPart>&) override {
    return refuse(std::string(not_built));
  }
  std::string measure_area(const ScreenCapture&, const std::vector<MeasurePlace>&) override {
    return std::string(not_built);
  }
};

}  // namespace

std::shared_ptr<GuideModes> not_built_guide_modes() {
  static const std::shared_ptr<GuideModes> guide = std::make_shared<NotBuiltGuide>();
  return guide;
}

}  // namespace sorvel
