#pragma once
// A small model of a Windows volume, written apart from the job's checker:
// folders, files and links, short names, names compared as NTFS folds them,
// trailing dots and blanks dropped, devices named anywhere, and a drive
// mapped to a network share. It answers the two questions the checker asks
// and resolves paths its own way, so tests and the fuzz target can tell
// where a path really leads.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/file_looks.h"
#include "system/files.h"
#include "unicode.h"

namespace sorvel::testing {

class ModelVolume final : public FileLooks {
 public:
  struct Node {
    std::string name;
    std::string short_name;  // empty when the name is short already
    EntryLook::Kind kind = EntryLook::Kind::Folder;
    std::string target;  // a link's full target
    std::vector<std::unique_ptr<Node>> children;
  };

  // Where a path leads: its final parts below the drive, whether a link or a
  // device was on the way.
  struct Where {
    bool found = false;
    bool device = false;
    bool through_link = false;
    std::string drive;
    std::vector<std::string> parts;
    const Node* node = nullptr;
  };

  ModelVolume() {
    drives_["C:"] = std::make_unique<Node>();
    drives_["Z:"] = std::make_unique<Node>();
  }

  // Adds every missing folder on the way; the last part gets `kind`.
  Node& add(std::string_view path, EntryLook::Kind kind = EntryLook::Kind::Folder, std::string target = {}) {
    std::vector<std::string> parts = split(path);
    Node* at = drives_.at(upper_drive(parts.at(0))).get();
    for (std::size_t i = 1; i < parts.size(); ++i) {
      Node* next = nullptr;
      for (auto& child : at->children)
        if (fold(child->name) == fold(parts[i])) next = child.get();
      if (!next) {
        auto made = std::make_unique<Node>();
        made->name = parts[i];
        // A name longer than 8.3 gets a short one, as the system makes them.
        if (parts[i].size() > 12 || parts[i].find(' ') != std::string::npos || parts[i].starts_with("."))
          made->short_name = short_of(parts[i]);
        next = made.get();
        at->children.push_back(std::move(made));
      }
      at = next;
    }
    at->kind = kind;
    at->target = std::move(target);
    return *at;
  }

  Where where(std::string_view text, bool follow_last, int depth = 0) const {
    Where out;
    std::vector<std::string> parts = split(text);
    std::size_t first = 0;
    const bool verbatim = text.starts_with("\\\\?\\");
    if (verbatim) first = 1;
    if (parts.size() <= first) return out;
    const std::string drive = upper_drive(parts[first]);
    auto found = drives_.find(drive);
    if (found == drives_.end() || depth > 8) return out;
    out.drive = drive;
    const Node* at = found->second.get();
    bool missing = false;
    for (std::size_t i = first + 1; i < parts.size(); ++i) {
      std::string name = parts[i];
      if (!verbatim) {
        if (is_device(name)) {
          out.device = true;
          out.found = true;
          return out;
        }
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
      }
      if (name == ".") continue;
      if (name == "..") {
        if (!out.parts.empty()) out.parts.pop_back();
        if (!missing) at = node_at(drive, out.parts);
        continue;
      }
      const Node* next = nullptr;
      if (!missing && name.find_first_of("*?<>|\"") == std::string::npos)
        for (const auto& child : at->children)
          if (fold(child->name) == fold(name) ||
              (!child->short_name.empty() && fold(child->short_name) == fold(name)))
            next = child.get();
      if (!next) {
        // What is not there yet keeps the name it would be made with.
        missing = true;
        out.parts.push_back(name);
        continue;
      }
      const bool last = i + 1 == parts.size();
      if (next->kind == EntryLook::Kind::Link && (!last || follow_last)) {
        Where target = where(next->target, true, depth + 1);
        out.through_link = true;
        out.device = out.device || target.device;
        out.drive = target.drive;
        out.parts = target.parts;
        if (!target.found) {
          missing = true;
          continue;
        }
        at = target.node;
        continue;
      }
      out.parts.push_back(next->name);
      at = next;
    }
    if (missing) return out;
    out.found = true;
    out.node = at;
    return out;
  }

  std::optional<EntryLook> look(const std::filesystem::path& path) const override {
    Where w = where(path_to_utf8(path), false);
    if (!w.found) return std::nullopt;
    if (w.device) return EntryLook{EntryLook::Kind::File, 0, 0};
    return EntryLook{w.node->kind, 0, 0};
  }

  std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) const override {
    Where w = where(path_to_utf8(path), true);
    if (!w.found || w.device) return std::nullopt;
    std::string out = w.drive == "Z:" ? "\\\\?\\UNC\\srv\\share" : "\\\\?\\" + w.drive;
    if (w.parts.empty()) out += "\\";
    for (const std::string& part : w.parts) out += "\\" + part;
    return path_from_utf8(out);
  }

  static std::string fold(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
      const char32_t c = next_code_point(name, pos);
      // The upper-case table NTFS keeps, for the letters the tests use.
      if (c >= 'a' && c <= 'z')
        out += static_cast<char>(c - 32);
      else if (c == 0x131)
        out += 'I';
      else
        append_utf8(out, c);
    }
    return out;
  }

  static std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
      if (c == '\\' || c == '/') {
        if (!part.empty()) parts.push_back(std::move(part));
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
  }

  static std::string short_of(const std::string& name) {
    std::string base;
    for (char c : name)
      if (c != ' ' && c != '.' && base.size() < 6)
        base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base + "~1";
  }

 private:
  static bool is_device(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    const std::string f = fold(stem);
    static const std::vector<std::string> devices = {
        "CON",       "PRN",       "AUX",       "NUL",       "COM1",      "COM2",     "COM3",   "COM4",
        "COM5",      "COM6",      "COM7",      "COM8",      "COM9",      "LPT1",     "LPT2",   "LPT3",
        "LPT4",      "LPT5",      "LPT6",      "LPT7",      "LPT8",      "LPT9",     "CONIN$", "CONOUT$",
        "COM\u00b9", "COM\u00b2", "COM\u00b3", "LPT\u00b9", "LPT\u00b2", "LPT\u00b3"};
    for (const std::string& d : devices)
      if (f == d) return true;
    return false;
  }

  static std::string upper_drive(std::string_view part) {
    std::string out(part);
    if (out.size() == 2 && out[1] == ':')
      out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
  }

  const Node* node_at(const std::string& drive, const std::vector<std::string>& parts) const {
    const Node* at = drives_.at(drive).get();
    for (const std::string& part : parts)
      for (const auto& child : at->children)
        if (child->name == part) {
          at = child.get();
          break;
        }
    return at;
  }

  std::map<std::string, std::unique_ptr<Node>> drives_;
};

}  // namespace sorvel::testing
