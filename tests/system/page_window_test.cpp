#include "system/page_window.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

const std::vector<std::string> fixed = {"--app=http://127.0.0.1:5000/?key=k",
                                        "--user-data-dir=/data/Sorvel/window",
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--hide-crash-restore-bubble",
                                        "--disable-extensions",
                                        "--disable-sync",
                                        "--disable-background-networking",
                                        "--disable-background-timer-throttling",
                                        "--disable-renderer-backgrounding",
                                        "--window-size=1080,760"};

TEST(EdgeArgumentsTest, PositionComesFromTheFirstMonitorHoldingTheOrigin) {
  struct Case {
    const char* name;
    Result<std::vector<MonitorInfo>> monitors;
    const char* position;  // null: none
  } cases[] = {
      {"primary at 0,0", std::vector<MonitorInfo>{{"A", {0, 0, 1920, 1080}, 96}}, "--window-position=60,60"},
      {"left of the primary first",
       std::vector<MonitorInfo>{{"L", {-1280, 0, 1280, 1024}, 96}, {"P", {0, 0, 1920, 1080}, 96}},
       "--window-position=60,60"},
      {"spanning the origin", std::vector<MonitorInfo>{{"S", {-100, -50, 400, 300}, 96}},
       "--window-position=-40,10"},
      {"none at the origin", std::vector<MonitorInfo>{{"F", {1920, 0, 1920, 1080}, 96}}, nullptr},
      {"ends at the origin", std::vector<MonitorInfo>{{"E", {-1280, 0, 1280, 1024}, 96}}, nullptr},
      {"no monitors", std::vector<MonitorInfo>{}, nullptr},
      {"listing fails", fail("The monitors could not be listed."), nullptr},
  };
  for (const auto& c : cases) {
    auto want = fixed;
    if (c.position) want.push_back(c.position);
    EXPECT_EQ(edge_arguments("http://127.0.0.1:5000/?key=k", "/data/Sorvel/window", c.monitors), want)
        << c.name;
  }
}

}  // namespace
}  // namespace sorvel
