#include "hands/words.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 27> kRisky = {
    "delete",  "erase",      "remove",      "trash",    "reset",  "format",      "uninstall",
    "pay",     "buy",        "purchase",    "checkout", "order",  "transfer",    "send",
    "publish", "submit",     "post",        "reply",    "share",  "unsubscribe", "allow",
    "approve", "permission", "permissions", "grant",    "revoke", "sign out"};

constexpr std::array<std::string_view, 23> kCreativeRisky = {
    "reset",    "format",  "uninstall",  "pay",         "buy",   "purchase", "checkout", "order",
    "transfer", "send",    "publish",    "submit",      "post",  "reply",    "share",    "unsubscribe",
    "allow",    "approve", "permission", "permissions", "grant", "revoke",   "sign out"};

constexpr std::array<std::string_view, 28> kShell = {
    "del",         "erase",    "rm",      "rmdir",    "rd",
    "remove-item", "unlink",   "shred",   "truncate", "format",
    "diskpart",    "dd",       "mkfs",    "wipefs",   "icacls",
    "chmod",       "chown",    "chgrp",   "setfacl",  "grant",
    "revoke",      "curl",     "iwr",     "iex",      "invoke-expression",
    "reg",         "shutdown", "taskkill"};

constexpr std::array<std::string_view, 6> kSending = {"send", "publish", "submit", "post", "reply", "share"};

constexpr std::array<std::string_view, 76> kOtherRisky = {
    // The risky words that do not only send.
    "delete", "erase", "remove", "trash", "reset", "format", "uninstall", "pay", "buy", "purchase",
    "checkout", "order", "transfer", "unsubscribe", "allow", "approve", "permission", "permissions", "grant",
    "revoke", "sign out",
    // Money and account words.
    "access", "account", "amount", "application", "bank", "bid", "bill", "cancel", "card", "cash", "clear",
    "code", "confirm", "contract", "crypto", "deposit", "discard", "donate", "donation", "fee", "gift",
    "invest", "invoice", "key", "loan", "login", "money", "offer", "orders", "overwrite", "owner", "passcode",
    "password", "payment", "payments", "payout", "paypal", "price", "refund", "sell", "sign", "stock",
    "subscribe", "subscription", "tax", "tip", "token", "trade", "transaction", "transfers", "wallet", "wipe",
    "wire", "withdraw", "withdrawal"};

constexpr std::array<std::string_view, 16> kMessagingApps = {
    "olk",     "zoom",    "skype",    "slack",    "teams",    "viber",     "signal",    "discord",
    "element", "outlook", "ms-teams", "telegram", "whatsapp", "hxoutlook", "messenger", "thunderbird"};

constexpr std::array<std::string_view, 10> kMessagingTitleWords = {
    "discord", "gmail", "inbox", "mail", "messenger", "outlook", "slack", "teams", "telegram", "whatsapp"};

constexpr std::array<std::string_view, 9> kSecretPieces = {"password",   "passwd",           "passphrase",
                                                           "passcode",   "autocomplete=cc-", "one-time-code",
                                                           "cardnumber", "creditcard",       "cvv"};

constexpr std::array<std::string_view, 13> kSecretWords = {
    "card number", "credit card",   "debit card",  "cc-number",       "cc number", "ccnumber", "cvc",
    "csc",         "security code", "expiry date", "expiration date", "pin",       "otp"};

constexpr std::array<std::string_view, 5> kCanvasWords = {"canvas", "artboard", "frame area", "empty area",
                                                          "drawing area"};

constexpr std::array<char32_t, 9> kCurrencySigns = {0x0024, 0x00A3, 0x00A5, 0x09F3, 0x20A9,
                                                    0x20AC, 0x20B9, 0x20BD, 0x20BF};

// The lower-cased text as " word word ... ", words cut at every character
// that is no letter or digit (and at "-" when `hyphen_splits`), any "-" at a
// word's ends dropped.
std::string spaced_words(std::string_view lowered, bool hyphen_splits) {
  std::string out = " ";
  std::string word;
  auto flush = [&] {
    const auto first = word.find_first_not_of('-');
    if (first != std::string::npos) {
      const auto last = word.find_last_not_of('-');
      out.append(word, first, last - first + 1);
      out.push_back(' ');
    }
    word.clear();
  };
  for_each_code_point(lowered, [&](char32_t c) {
    if (is_letter_or_digit(c) || (c == U'-' && !hyphen_splits)) {
      append_utf8(word, c);
    } else {
      flush();
    }
  });
  flush();
  return out;
}

bool holds_entry(const std::string& spaced, WordList list) {
  return std::ranges::any_of(list, [&](std::string_view entry) {
    std::string needle;
    needle.reserve(entry.size() + 2);
    needle.push_back(' ');
    needle.append(entry);
    needle.push_back(' ');
    return spaced.find(needle) != std::string::npos;
  });
}

bool is_one_of(std::string_view text, WordList list) {
  return std::ranges::find(list, text) != list.end();
}

}  // namespace

namespace words {
const WordList risky = kRisky;
const WordList creative_risky = kCreativeRisky;
const WordList shell = kShell;
const WordList sending = kSending;
const WordList other_risky = kOtherRisky;
}  // namespace words

bool contains_any_word(std::string_view text, WordList list) {
  const std::string lowered = to_lower(text);
  return holds_entry(spaced_words(lowered, false), list) || holds_entry(spaced_words(lowered, true), list);
}

bool is_messaging_app(std::string_view app, std::string_view title) {
  return is_one_of(to_lower(app), kMessagingApps) || contains_any_word(title, kMessagingTitleWords);
}

bool is_secret_field(std::string_view text) {
  const std::string lowered = to_lower(text);
  const bool piece = std::ranges::any_of(
      kSecretPieces, [&](std::string_view p) { return lowered.find(p) != std::string::npos; });
  return piece || contains_any_word(text, kSecretWords);
}

namespace {

std::vector<std::string> name_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  std::size_t chars = 0;
  auto flush = [&] {
    if (chars >= 2 || word == "x" || word == "y" || word == "w" || word == "h") out.push_back(word);
    word.clear();
    chars = 0;
  };
  for_each_code_point(to_lower(text), [&](char32_t c) {
    if (is_letter_or_digit(c)) {
      append_utf8(word, c);
      ++chars;
    } else {
      flush();
    }
  });
  flush();
  return out;
}

}  // namespace

bool shares_no_word(std::string_view a, std::string_view b) {
  const auto wa = name_words(a);
  const auto wb = name_words(b);
  if (wa.empty() || wb.empty()) return false;
  for (const auto& x : wa) {
    for (const auto& y : wb) {
      if (x == y) return false;
      if (x.size() >= 2 && y.size() >= 2 &&
          (x.find(y) != std::string::npos || y.find(x) != std::string::npos)) {
        return false;
      }
    }
  }
  return true;
}

bool is_canvas_word(std::string_view name) {
  return is_one_of(to_lower(trim(name)), kCanvasWords);
}

std::string cut_to_80_chars(std::string_view text) {
  std::string out = first_chars(text, 80);
  if (char_count(text) > 80) out += "...";
  return out;
}

bool has_currency_sign(std::string_view text) {
  bool found = false;
  for_each_code_point(
      text, [&](char32_t c) { found |= std::ranges::find(kCurrencySigns, c) != kCurrencySigns.end(); });
  return found;
}

}  // namespace sorvel
