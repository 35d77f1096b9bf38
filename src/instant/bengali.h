#pragma once
// Bengali requests rewritten into the English command texts the instant
// commands and the direct actions know, from fixed word tables; no guesses.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvel {

// Whether any character lies in the Bengali block.
bool has_bengali_letter(std::string_view text);

// A separate nukta joined into its letter (ড, ঢ, য) and Bengali digits as
// ASCII ones, so typed and pasted spellings compare alike. Heard speech folds
// the other way (fold_bengali_signs); this one keeps the letters apart.
std::string normalize_bengali(std::string_view text);
bool same_bengali_text(std::string_view a, std::string_view b);

// The text before the first of the verbs it ends with, when a blank stands
// before that verb and something before the blank.
std::optional<std::string> strip_bengali_verb(std::string_view text, std::span<const std::string_view> verbs);

// The English name of a Bengali app or site name ("it" for this window), a
// Latin name as it stands, or none.
std::optional<std::string> bengali_app_name(std::string_view name);

// The English command text of a Bengali request; none for a request that is
// not one of the known forms, or holds no Bengali letter.
std::optional<std::string> clean_bengali_request(std::string_view request);

}  // namespace sorvel
