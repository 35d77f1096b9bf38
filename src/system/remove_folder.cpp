#include <system_error>
#include <vector>

#include "system/files.h"

namespace sorvel {

namespace {

constexpr std::string_view holds_link = "The folder holds a link, so nothing in it was removed.";

// Everything under `folder`, each folder after what it holds, so the list can
// be removed front to back. False when a link or an unreadable folder is met.
bool list_for_removal(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                      std::string& why) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    if (is_link(entry)) {
      why = holds_link;
      return false;
    }
    std::error_code kind_ec;
    if (std::filesystem::is_directory(entry, kind_ec)) {
      if (!list_for_removal(entry, out, why)) return false;
    }
    out.push_back(entry);
  }
  if (ec) {
    why = ec.message();
    return false;
  }
  return true;
}

// Removes what the folder holds, links aside; true when nothing was kept.
bool empty_leaving_links(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    entries.push_back(it->path());
  }
  bool all = true;
  for (const std::filesystem::path& entry : entries) {
    if (is_link(entry)) {
      all = false;
      continue;
    }
    std::error_code kind_ec;
    if (std::filesystem::is_directory(entry, kind_ec) && !empty_leaving_links(entry)) {
      all = false;
      continue;
    }
    std::error_code remove_ec;
    std::filesystem::remove(entry, remove_ec);
    if (remove_ec) all = false;
  }
  return all;
}

}  // namespace

bool remove_tree_leaving_links(const std::filesystem::path& folder) {
  if (is_link(folder) || !empty_leaving_links(folder)) return false;
  std::error_code ec;
  std::filesystem::remove(folder, ec);
  return !ec;
}

Done remove_folder_without_links(const std::filesystem::path& folder) {
  if (is_link(folder)) return fail(std::string(holds_link));
  std::vector<std::filesystem::path> order;
  std::string why;
  if (!list_for_removal(folder, order, why)) return fail(why);
  order.push_back(folder);
  for (const auto& path : order) {
    // Looked at again right before: a link put in meanwhile is left alone.
    if (is_link(path)) return fail(std::string(holds_link));
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return fail(ec.message());
  }
  return {};
}

}  // namespace sorvel
