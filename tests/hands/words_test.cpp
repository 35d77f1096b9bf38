#include "hands/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unicode.h"

namespace sorvel {
namespace {

TEST(WordLists, HoldTheirEntriesInOrder) {
  EXPECT_EQ(words::risky.size(), 27u);
  EXPECT_EQ(words::creative_risky.size(), 23u);
  EXPECT_EQ(words::shell.size(), 28u);
  EXPECT_EQ(words::sending.size(), 6u);
  EXPECT_EQ(words::other_risky.size(), 76u);
  EXPECT_EQ(words::risky.back(), "sign out");
  EXPECT_EQ(words::creative_risky.front(), "reset");
  // The risky words are the sending words and the first 21 other risky words.
  std::vector<std::string_view> rebuilt(words::other_risky.begin(), words::other_risky.begin() + 21);
  std::vector<std::string_view> sending_removed;
  for (auto w : words::risky) {
    if (std::find(words::sending.begin(), words::sending.end(), w) == words::sending.end()) {
      sending_removed.push_back(w);
    }
  }
  EXPECT_EQ(rebuilt, sending_removed);
  EXPECT_EQ(words::other_risky.back(), "withdrawal");
}

TEST(ContainsAnyWord, FindsWholeWordsAndPhrases) {
  const std::vector<std::string_view> sign_out = {"sign out"};
  const std::vector<std::string_view> remove_item = {"remove-item"};
  const std::vector<std::string_view> post = {"post"};
  struct Case {
    std::string text;
    std::vector<std::string_view> list;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Sign-out now", sign_out, true},
      {"please sign   out", sign_out, true},
      {"signout", sign_out, false},
      {"Sign\tOut", sign_out, true},
      {"Remove-Item C:\\x", remove_item, true},
      {"remove item", remove_item, false},
      {"-remove-item-", remove_item, true},
      {"Post", post, true},
      {"postpone", post, false},
      {"re-post it", post, true},
      {"(post)", post, true},
      {"", post, false},
      {"ПОСТ post", post, true},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_any_word(c.text, c.list), c.found) << c.text;
  EXPECT_TRUE(contains_any_word("rm -rf /", words::shell));
  EXPECT_FALSE(contains_any_word("fill the form", words::shell));
  // Full lower-casing: the capital sharp s and Greek capitals match their lower forms.
  const std::vector<std::string_view> greek = {"σοφία"};
  EXPECT_TRUE(contains_any_word("ΣΟΦΊΑ!", greek));
}

TEST(IsMessagingApp, NamesTheAppOrTheTitle) {
  struct Case {
    std::string app, title;
    bool messaging;
  };
  const std::vector<Case> cases = {
      {"olk", "", true},
      {"OLK", "Report.docx", true},
      {"Thunderbird", "", true},
      {"notepad", "Inbox - Notes", true},
      {"chrome", "Gmail - work", true},
      {"chrome", "mailbox settings", false},
      {"notepad", "Untitled", false},
      {"olk.exe", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_messaging_app(c.app, c.title), c.messaging) << c.app << " " << c.title;
}

TEST(IsSecretField, PiecesAnywhereAndWordsWhole) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Enter your new_PASSWORD_confirm", true},
      {"input autocomplete=cc-number", true},
      {"One-Time-Code", true},
      {"Your PIN", true},
      {"pinned notes", false},
      {"spinach", false},
      {"Card Number", true},
      {"cardholder name", false},
      {"CVC", true},
      {"Search", false},
  };
  for (const auto& [text, secret] : cases) EXPECT_EQ(is_secret_field(text), secret) << text;
}

TEST(SharesNoWord, DifferentNamesOnly) {
  struct Case {
    std::string a, b;
    bool differ;
  };
  const std::vector<Case> cases = {
      {"Save", "Cancel", true},   {"Save", "SAVE", false},
      {"Save", "Save as", false}, {"Sav", "Autosave button", false},
      {"x", "y", true},           {"x", "x axis", false},
      {"a", "Cancel", false},     {"", "Cancel", false},
      {"Send", "!", false},       {"Bold b", "Italic i", true},
  };
  for (const auto& c : cases) EXPECT_EQ(shares_no_word(c.a, c.b), c.differ) << c.a << " / " << c.b;
}

TEST(IsCanvasWord, TrimmedAndLowered) {
  EXPECT_TRUE(is_canvas_word("  Canvas "));
  EXPECT_TRUE(is_canvas_word("Drawing Area"));
  EXPECT_FALSE(is_canvas_word("drawing  area"));
  EXPECT_FALSE(is_canvas_word("canvas button"));
}

TEST(CutTo80Chars, CountsCharactersNotBytes) {
  const std::string eighty_bengali = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "\u0995";
    return s;
  }();
  EXPECT_EQ(cut_to_80_chars(eighty_bengali), eighty_bengali);
  EXPECT_EQ(cut_to_80_chars(eighty_bengali + "x"), eighty_bengali + "...");
  EXPECT_EQ(cut_to_80_chars(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(cut_to_80_chars(std::string(81, 'a')), std::string(80, 'a') + "...");
  EXPECT_EQ(cut_to_80_chars(""), "");
  EXPECT_TRUE(is_valid_utf8(cut_to_80_chars("a\xFF")));
}

TEST(HasCurrencySign, EveryListedSign) {
  for (std::string s : {"$5", "£", "¥", "৳", "₩", "€", "₹", "₽", "₿"})
    EXPECT_TRUE(has_currency_sign(s)) << s;
  EXPECT_FALSE(has_currency_sign("5 dollars ¢"));
}

}  // namespace
}  // namespace sorvel
