#pragma once
// The tools every brain and outside assistant works the computer through,
// with the descriptions and input schemas the model reads. The texts go out
// as they stand in every request that offers tools.
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

namespace sorvel {

struct ToolSpec {
  std::string_view name;
  std::string_view description;
  // A sorted-map JSON value, so its written form is the same at every call.
  nlohmann::json input_schema;
};

// The tools named in `wanted`, in the fixed order look, act, draw, status,
// stop, job; names are compared byte for byte and unknown ones are ignored.
std::vector<ToolSpec> tool_schemas(std::span<const std::string_view> wanted);

}  // namespace sorvel
