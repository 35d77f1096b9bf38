#pragma once
// The job folder of the fence table on the model volume, and the test that
// an accepted path really stays inside.
#include <string>

#include "job/folder_rules.h"
#include "support/model_volume.h"

namespace sorvel::testing {

struct ModelFence {
  ModelFence() {
    using Kind = EntryLook::Kind;
    volume.add("C:\\Users\\me\\F\\a.txt", Kind::File);
    volume.add("C:\\Users\\me\\F\\sub");
    volume.add("C:\\Users\\me\\F\\.git\\config", Kind::File);
    volume.add("C:\\Users\\me\\F\\A long name");
    volume.add("C:\\Users\\me\\outside\\s.txt", Kind::File);
    volume.add("C:\\Users\\me\\F\\out", Kind::Link, "C:\\Users\\me\\outside");
    volume.add("C:\\Users\\me\\F\\f.txt", Kind::Link, "C:\\Users\\me\\outside\\s.txt");
    volume.add("C:\\Users\\me\\F\\gone", Kind::Link, "C:\\Users\\me\\nothing");
  }
  // Empty when the path the checker accepted leads where it may; else what
  // is wrong with it.
  std::string fault(const std::string& accepted, bool for_change) const {
    ModelVolume::Where w = volume.where(accepted, true);
    if (w.device) return "a device";
    if (w.through_link) return "through a link";
    if (w.drive != "C:") return "on another drive";
    const std::vector<std::string> f{"Users", "me", "F"};
    if (w.parts.size() < f.size() || !std::equal(f.begin(), f.end(), w.parts.begin())) return "outside F";
    if (for_change)
      for (std::size_t i = f.size(); i < w.parts.size(); ++i)
        if (ModelVolume::fold(w.parts[i]) == ".GIT") return "into .git";
    return {};
  }
  ModelVolume volume;
  std::string folder = "C:\\Users\\me\\F";
};

}  // namespace sorvel::testing
