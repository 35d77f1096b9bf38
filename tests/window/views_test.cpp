#include "window/views.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "skills/store.h"
#include "system/api_keys.h"
#include "system/files.h"
#include "window/page_rig.h"
#include "window/pictures.h"
#include "window/setup_view.h"

namespace sorvel {
namespace {

using nlohmann::json;
using testing::PageRig;

HistoryRecord record(std::string id, std::string request, bool with_undo, bool undone) {
  HistoryRecord r;
  r.at = 1700000000;
  r.request = std::move(request);
  r.answer = "Done.";
  r.brain = "claude";
  r.how = "do";
  r.took_ms = 5;
  r.steps = {"a"};
  r.id = std::move(id);
  if (with_undo) r.undo = FileActionRecord{};
  r.undone = undone;
  return r;
}

Routine routine(std::string app, std::string request, std::size_t steps) {
  return Routine{std::move(app), std::move(request), std::vector<json>(steps, json{{"app", "x"}})};
}

TEST(PageViews, HistoryComesNewestFirstWithoutItsUndoData) {
  PageRig page;
  EXPECT_EQ(page_history_json(*page.server).body, R"({"tasks":[]})");
  push_history(*page.server->history, record("a1", "first", true, true));
  push_history(*page.server->history, record("", "second", true, false));
  push_history(*page.server->history, record("c3", "third", true, false));
  push_history(*page.server->history, record("d4", "fourth", false, false));
  const PageReply reply = page_history_json(*page.server);
  EXPECT_EQ(reply.content_type, std::string_view("application/json"));
  EXPECT_EQ(
      reply.body,
      R"({"tasks":[)"
      R"({"answer":"Done.","at":1700000000,"brain":"claude","canUndo":false,"how":"do","id":"d4","request":"fourth","steps":["a"],"took_ms":5,"undo":null,"undone":false},)"
      R"({"answer":"Done.","at":1700000000,"brain":"claude","canUndo":true,"how":"do","id":"c3","request":"third","steps":["a"],"took_ms":5,"undo":null,"undone":false},)"
      R"({"answer":"Done.","at":1700000000,"brain":"claude","canUndo":false,"how":"do","id":"","request":"second","steps":["a"],"took_ms":5,"undo":null,"undone":false},)"
      R"({"answer":"Done.","at":1700000000,"brain":"claude","canUndo":false,"how":"do","id":"a1","request":"first","steps":["a"],"took_ms":5,"undo":null,"undone":true}]})");
}

TEST(PageViews, RoutinesAndSkillsListNewestFirstUnderTheSkillsTheyBelongTo) {
  PageRig page;
  EXPECT_EQ(page_routines_json(*page.server).body, R"({"routines":[]})");
  EXPECT_EQ(page_skills_json(*page.server).body,
            R"({"here":true,"other":[],"skills":[],"taste":"","unreadable":[],"waiting":null})");
  {
    std::lock_guard g(page.server->routines->lock);
    page.server->routines->routines = {routine("notepad", "a", 1), routine("mspaint", "b", 2),
                                       routine("Notepad", "c", 3)};
  }
  EXPECT_EQ(
      page_routines_json(*page.server).body,
      R"({"routines":[{"app":"Notepad","request":"c","steps":3},{"app":"mspaint","request":"b","steps":2},)"
      R"({"app":"notepad","request":"a","steps":1}]})");

  ASSERT_TRUE(new_skill(*page.server->skills, "Notes", "notepad").has_value());
  ASSERT_TRUE(new_skill(*page.server->skills, "Writing", "notepad, wordpad").has_value());
  {
    std::lock_guard g(page.server->routines->pending_lock);
    page.server->routines->pending = routine("wordpad", "d", 3);
  }
  const json view = json::parse(page_skills_json(*page.server).body);
  ASSERT_EQ(view["skills"].size(), 2u);
  const json notepad_recipes =
      json::parse(R"([{"app":"Notepad","request":"c","steps":3},{"app":"notepad","request":"a","steps":1}])");
  for (const json& skill : view["skills"]) EXPECT_EQ(skill["recipes"], notepad_recipes) << skill["name"];
  EXPECT_EQ(view["other"], json::parse(R"([{"app":"mspaint","request":"b","steps":2}])"));
  EXPECT_EQ(view["waiting"], json::parse(R"({"app":"wordpad","request":"d","steps":3})"));
  EXPECT_EQ(view["taste"], "");

  page.server->skills->folder.reset();
  EXPECT_EQ(json::parse(page_skills_json(*page.server).body)["here"], false);
}

TEST(PageViews, ASkillWhoseSettingsDoNotReadIsListedWithItsFolder) {
  PageRig page;
  const std::filesystem::path skills = *page.server->skills->folder;
  ASSERT_TRUE(new_skill(*page.server->skills, "Notes", "notepad").has_value());
  auto put = [&](const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(write_file_flushed(file, text));
  };
  put(skills / "figma" / "skill.json", "{\"name\": \"Figma\",");
  put(skills / "figma" / "guide.md", "My own guide.");
  put(skills / "paint" / "skill.json", "{\"name\":\"\xff\"}");
  // Not skills at all: a name that is no id, a folder without skill.json.
  put(skills / "My Things" / "skill.json", "{");
  put(skills / "photos" / "guide.md", "Only a guide.");
  const json view = json::parse(page_skills_json(*page.server).body);
  ASSERT_EQ(view["skills"].size(), 1u);
  EXPECT_EQ(view["skills"][0]["name"], "Notes");
  ASSERT_TRUE(view.contains("unreadable")) << view.dump();
  EXPECT_EQ(view["unreadable"], (json{{{"folder", path_to_utf8(skills / "figma")}, {"id", "figma"}},
                                      {{"folder", path_to_utf8(skills / "paint")}, {"id", "paint"}}}));
}

TEST(PageViews, MemoryListsTheFactsAndItsFile) {
  PageRig page;
  const std::string file = path_to_utf8(page.data() / "memory.md");
  EXPECT_EQ(page_memory_json(*page.server).body, R"({"facts":[],"file":)" + json(file).dump() + "}");
  {
    std::lock_guard g(page.server->memory->lock);
    ASSERT_TRUE(save_memory(*page.server->memory, {"Likes tea.", "Says \"hi\"."}));
  }
  EXPECT_EQ(json::parse(page_memory_json(*page.server).body)["facts"],
            json::parse(R"(["Likes tea.","Says \"hi\"."])"));
  page.server->memory = std::make_shared<MemoryStore>();
  EXPECT_EQ(page_memory_json(*page.server).body, R"({"facts":[],"file":null})");
}

TEST(PagePictures, TheScreenIsTheMonitorUnderTheFrontWindowsCentre) {
  const std::vector<MonitorInfo> two = {{"left", {0, 0, 1920, 1080}, 96},
                                        {"right", {1920, 0, 1280, 1024}, 96}};
  auto window = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return std::optional<WindowInfo>(WindowInfo{"1", "app", "t", {x, y, w, h}, false});
  };
  struct Case {
    const char* what;
    std::optional<WindowInfo> front;
    std::string monitor;
  };
  for (const Case& c : {Case{"straddling, centre on the right", window(1500, 0, 1000, 500), "right"},
                        Case{"straddling, centre on the left", window(1000, 0, 1000, 500), "left"},
                        Case{"the centre off every monitor", window(3000, 2000, 800, 600), "left"},
                        Case{"no front window", std::nullopt, "left"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_monitor(two, c.front)->name, c.monitor);
  }
  EXPECT_FALSE(page_monitor({}, std::nullopt).has_value());
}

TEST(PagePictures, ScreenPicturesAreAtMost960PixelsAcross) {
  auto jpeg_size = [](const std::string& jpeg) {
    const std::size_t sof = jpeg.find("\xff\xc0");
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg.at(sof + i)); };
    return std::pair<int, int>{byte(7) * 256 + byte(8), byte(5) * 256 + byte(6)};
  };
  testing::FakePlatform fake;
  for (auto [w, h, want_w, want_h] :
       {std::tuple{3840, 2160, 960, 540}, {1280, 800, 960, 600}, {800, 600, 800, 600}}) {
    fake.monitor_list = std::vector<MonitorInfo>{{"one", {0, 0, w, h}, 96}};
    fake.capture = testing::flat_capture(w, h, 90);
    const PageReply reply = screen_picture_reply(fake);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, std::string_view("image/jpeg"));
    EXPECT_EQ(jpeg_size(reply.body), (std::pair<int, int>{want_w, want_h}));
  }
  fake.capture = fail("Locked.");
  EXPECT_EQ(screen_picture_reply(fake).body, "I cannot see the screen now.");
  fake.monitor_list = std::vector<MonitorInfo>{};
  EXPECT_EQ(screen_picture_reply(fake).body, "I cannot see the screen now.");
  fake.monitor_list = fail("No.");
  EXPECT_EQ(screen_picture_reply(fake).body, "I cannot see the monitors.");
}

TEST(PagePictures, OnlyTheTenMoodNamesAreFaces) {
  for (const char* name : {"Idle", "happy", "", "idle/", "../idle"})
    EXPECT_EQ(character_picture_reply(name).body, "Not here.") << name;
  // The host build has no PNG encoder; the Windows tests check the picture.
  EXPECT_NE(character_picture_reply("stopped").status, 404);
}

TEST(PageSetup, SizesAreWrittenInMegabytesOrGigabytes) {
  for (auto [bytes, text] : {std::pair<std::uint64_t, const char*>{147964211, "148 MB"},
                             {1499999, "1 MB"},
                             {1500000, "2 MB"},
                             {999999999, "1000 MB"},
                             {1000000000, "1.0 GB"},
                             {2500000000, "2.5 GB"}})
    EXPECT_EQ(page_size_text(bytes), text) << bytes;
}

TEST(PageSetup, ReadsTheSettingsAsTheyStand) {
  PageRig page;
  page.server->brains_offered = false;
  auto view = [&] { return json::parse(page_settings_json(*page.server).body); };
  json got = view();
  EXPECT_EQ(got["voice"], json::parse(R"({"boy":false,"key":"ctrl+space","ready":false,"speak":true})"));
  EXPECT_EQ(got["chosen"], nullptr);
  EXPECT_EQ(got["brains"], json::array());
  EXPECT_EQ(got["keys"], json::parse(R"({"claude":null,"gemini":null,"sarvam":null})"));
  EXPECT_EQ(got["shared"], false);
  EXPECT_EQ(got["way"], "do");
  EXPECT_EQ(got["system"], "Fake");
  EXPECT_EQ(got["hearing"]["chosen"], "english");
  EXPECT_EQ(got["hearing"]["models"][0]["size"], "148 MB");
  EXPECT_EQ(got["hearing"]["models"][0]["problem"], "Not downloaded yet.");
  // None of the voice files is there, so the whole built-in download is
  // offered, not yet started.
  EXPECT_EQ(got["voiceFiles"], json::parse(R"({"download":null,"size":"562 MB"})"));
  ASSERT_TRUE(
      remember_choice(*page.rig->fake, {{"talk_key", "Ctrl+Alt+M"}, {"voice", "Boy"}, {"shared", "Screen"}}));
  ASSERT_TRUE(save_api_key(ApiKeyKind::Sarvam, *page.rig->fake, std::string("sk_abcdefgh12345")));
  got = view();
  EXPECT_EQ(got["voice"]["key"], "ctrl+alt+m");
  EXPECT_EQ(got["voice"]["boy"], false);
  EXPECT_EQ(got["shared"], false);
  EXPECT_EQ(got["keys"]["sarvam"], "kept");
  const std::string text = page_settings_json(*page.server).body;
  EXPECT_EQ(text.find("sk_abcdefgh12345"), std::string::npos);
}

}  // namespace
}  // namespace sorvel
