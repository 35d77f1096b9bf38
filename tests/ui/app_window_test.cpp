#include "ui/app_window.h"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

constexpr char page[] = "http://127.0.0.1:5123/s3cret/";

TEST(PageOrigin, IsTheSchemeHostAndPortWithASlash) {
  EXPECT_EQ(page_origin(page), "http://127.0.0.1:5123/");
  EXPECT_EQ(page_origin("http://127.0.0.1:5123/s3cret/quick"), "http://127.0.0.1:5123/");
  // An address with no path still gives a prefix that ends the host.
  EXPECT_EQ(page_origin("http://127.0.0.1:5123"), "http://127.0.0.1:5123/");
}

TEST(PageOrigin, LetsOnlyThePagesOwnAddressesThrough) {
  const std::string origin = page_origin(page);
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5123/s3cret/", true},
      {"http://127.0.0.1:5123/s3cret/quick#history", true},
      {"http://127.0.0.1:5123/", true},
      {"http://127.0.0.1:51234/s3cret/", false},
      {"http://127.0.0.1:5124/s3cret/", false},
      {"http://127.0.0.1:5123@evil.example/", false},
      {"http://127.0.0.1:5123.evil.example/", false},
      {"https://127.0.0.1:5123/s3cret/", false},
      {"http://localhost:5123/s3cret/", false},
      {"data:text/html,<p>http://127.0.0.1:5123/</p>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_from_page(c.address, origin), c.allowed) << c.address;
  EXPECT_FALSE(is_from_page("http://127.0.0.1:5123/", ""));
}

TEST(PageMessages, OnlyTheFourExactTextsDoAnything) {
  struct Case {
    const char* text;
    PageMessage message;
  };
  const Case cases[] = {
      {"open", PageMessage::Open},
      {"theme light", PageMessage::ThemeLight},
      {"theme dark", PageMessage::ThemeDark},
      {"hide quick", PageMessage::HideQuick},
      {"open ", PageMessage::None},
      {" open", PageMessage::None},
      {"Open", PageMessage::None},
      {"theme  dark", PageMessage::None},
      {"\"open\"", PageMessage::None},
      {"", PageMessage::None},
  };
  for (const Case& c : cases) EXPECT_EQ(page_message(c.text), c.message) << '[' << c.text << ']';
}

TEST(MainWindowPlace, CentresOnAMonitorOtherThanThePrimaryOne) {
  const MonitorInfo primary{"P", {0, 0, 1920, 1080}, 96};
  const MonitorInfo right{"R", {1920, 0, 2560, 1440}, 144};
  const MonitorInfo left{"L", {-1280, 0, 1280, 1024}, 96};
  const MonitorInfo small{"S", {0, 0, 1024, 600}, 120};
  struct Case {
    const char* what;
    std::vector<MonitorInfo> monitors;
    std::optional<ScreenRect> place;
  };
  const Case cases[] = {
      {"only the primary", {primary}, ScreenRect{370, 140, 1180, 800}},
      {"primary listed first", {primary, right}, ScreenRect{2315, 120, 1770, 1200}},
      {"second monitor on the left", {left, primary}, ScreenRect{-1280 + 50, 112, 1180, 800}},
      // 1180 x 1.25 = 1475 and 800 x 1.25 = 1000 do not fit 1024 x 600.
      {"small primary", {small}, ScreenRect{20, 40, 984, 520}},
      {"none listed", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(main_window_place(c.monitors), c.place) << c.what;
}

TEST(QuickPanelPlace, SitsAtTheBottomRightOfTheWorkAreaAtItsScale) {
  struct Case {
    ScreenRect work_area;
    std::uint32_t dpi;
    ScreenRect place;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 96, {1508, 448, 400, 580}},
      {{0, 0, 1920, 1040}, 144, {1302, 152, 600, 870}},
      {{0, 0, 1920, 500}, 96, {1508, 12, 400, 476}},
      // A DPI below 96 counts as 96; a work area away from 0, 0 moves it.
      {{100, 50, 1920, 1040}, 72, {1608, 498, 400, 580}},
  };
  for (const Case& c : cases) EXPECT_EQ(quick_panel_place(c.work_area, c.dpi), c.place) << c.dpi;
}

TEST(WindowCommands, CodesAndTrayItemsPickTheirActions) {
  EXPECT_EQ(command_action(0), PageWindowAction::ToggleQuick);
  EXPECT_EQ(command_action(2), PageWindowAction::OpenMain);
  for (AppWindowCommand code : {1, 3, 7, 255})
    EXPECT_EQ(command_action(code), PageWindowAction::Quit) << +code;

  std::vector<std::pair<std::string_view, PageWindowAction>> menu;
  for (const TrayMenuItem& item : tray_menu_items) menu.emplace_back(item.text, tray_item_action(item.id));
  EXPECT_EQ(menu, (std::vector<std::pair<std::string_view, PageWindowAction>>{
                      {"Open Sorvel", PageWindowAction::OpenMain},
                      {"Quick panel", PageWindowAction::ToggleQuick},
                      {"Stop", PageWindowAction::Stop},
                      {"", PageWindowAction::None},
                      {"Quit Sorvel", PageWindowAction::Quit},
                  }));
  EXPECT_EQ(tray_item_action(5), PageWindowAction::None);
}

}  // namespace
}  // namespace sorvel
