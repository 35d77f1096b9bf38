#pragma once
// Sorvel's own Chrome add-on, written as an unpacked folder in the data
// folder, and the registration through which Chrome starts Sorvel as the
// add-on's native-messaging host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The name Chrome knows the host by, in the worker's connection and in the
// registration alike.
inline constexpr std::string_view addon_host_name = "com.sorvel.background";

// The service worker, byte for byte as src/web/worker.js holds it.
extern const std::string_view addon_worker_js;

// manifest.json of the add-on.
std::string addon_manifest();

// chrome-helper.json: the host file Chrome reads to start `program`.
std::string addon_host_file(std::string_view program);

// The data folder joined with "Sorvel for Chrome"; none without a data folder.
std::optional<std::filesystem::path> add_on_folder(const Platform& platform);

// Writes the add-on's three files anew, registers the host and turns the
// `add_on` setting on. `program` is Sorvel's own program file, when known.
// Gives the add-on folder, or the one sentence of the step that failed.
[[nodiscard]] Result<std::filesystem::path> install_chrome_add_on(
    const Platform& platform, const std::optional<std::filesystem::path>& program);

}  // namespace sorvel
