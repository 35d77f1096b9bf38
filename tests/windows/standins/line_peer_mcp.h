#pragma once
// The tool side of the stand-in brain peers: like the real ones, they start
// the MCP server their command line names (claude's --mcp-config file,
// codex's `-c mcp_servers.sorvel.*` overrides), shake hands with it over its
// standard streams and call its tools. The server and its door are Sorvel's;
// this side only reads what the command line says.
#include <windows.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "standin_common.h"

namespace standin {

struct McpServerCommand {
  std::string program;
  std::vector<std::string> args;
  std::string door;  // SORVEL_DOOR's value
};

// From the text of claude's --mcp-config file.
inline std::optional<McpServerCommand> mcp_server_of_config(const std::string& config) {
  nlohmann::json j = nlohmann::json::parse(config, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  nlohmann::json s = j["mcpServers"]["sorvel"];
  if (!s.is_object() || !s["command"].is_string() || !s["env"]["SORVEL_DOOR"].is_string())
    return std::nullopt;
  McpServerCommand out{s["command"], {}, s["env"]["SORVEL_DOOR"]};
  if (s["args"].is_array())
    for (const auto& a : s["args"]) out.args.push_back(a.is_string() ? a.get<std::string>() : a.dump());
  return out;
}

// From codex's arguments: `-c mcp_servers.sorvel.KEY=VALUE`, the values as
// TOML writes them (strings and arrays as in JSON); the door from its own
// environment, which env_vars hands on.
inline std::optional<McpServerCommand> mcp_server_of_overrides(const std::vector<std::string>& args) {
  McpServerCommand out;
  const std::string prefix = "mcp_servers.sorvel.";
  for (const std::string& a : args) {
    if (a.rfind(prefix, 0) != 0) continue;
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = a.substr(prefix.size(), eq - prefix.size());
    const std::string value = a.substr(eq + 1);
    if (key == "command") {
      nlohmann::json v = nlohmann::json::parse(value, nullptr, false);
      if (v.is_string()) out.program = v;
    } else if (key == "args") {
      nlohmann::json v = nlohmann::json::parse(value, nullptr, false);
      if (v.is_array())
        for (const auto& x : v)
          if (x.is_string()) out.args.push_back(x);
    } else if (key == "env_vars") {
      // Like the real one, it hands the named variables of its own
      // environment on to the server.
      nlohmann::json v = nlohmann::json::parse(value, nullptr, false);
      if (!v.is_array()) continue;
      for (const auto& x : v)
        if (x == "SORVEL_DOOR") out.door = env(L"SORVEL_DOOR");
    }
  }
  if (out.program.empty() || out.door.empty()) return std::nullopt;
  return out;
}

// One argument as CommandLineToArgvW reads it back.
inline std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      out.append(slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// A running MCP server child and the JSON-RPC lines exchanged with it.
class McpClient {
 public:
  // Starts the server and shakes hands; false when either fails.
  bool start(const McpServerCommand& server) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE in_r, out_w;
    if (!CreatePipe(&in_r, &in_w_, &sa, 0) || !CreatePipe(&out_r_, &out_w, &sa, 0)) return false;
    SetHandleInformation(in_w_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_r_, HANDLE_FLAG_INHERIT, 0);
    // Our own streams are the parent's pipes: a server holding them would
    // keep them open after this peer ended.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
      SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    SetEnvironmentVariableW(L"SORVEL_DOOR", wide(server.door).c_str());
    std::wstring line = quoted(wide(server.program));
    for (const std::string& a : server.args) line += L" " + quoted(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r;
    si.hStdOutput = out_w;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const std::wstring program = wide(server.program);
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(in_r);
    CloseHandle(out_w);
    CloseHandle(nul);
    if (!started) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    nlohmann::json init = call("initialize", {{"protocolVersion", "2025-06-18"},
                                              {"capabilities", nlohmann::json::object()},
                                              {"clientInfo", {{"name", "standin-peer"}, {"version", "1"}}}});
    if (!init.contains("result")) return false;
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return call("tools/list", nlohmann::json::object()).contains("result");
  }
  bool started() const { return out_r_ != nullptr; }

  // The first text of the tool's result, or the error's message.
  std::string call_tool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) {
    nlohmann::json reply = call("tools/call", {{"name", name}, {"arguments", arguments}});
    const nlohmann::json& content = reply["result"]["content"];
    if (content.is_array())
      for (const auto& c : content)
        if (c.is_object() && c.value("type", "") == "text" && c.value("text", "") != "") return c["text"];
    if (reply["error"]["message"].is_string()) return reply["error"]["message"];
    return "(no text)";
  }

 private:
  void send(const nlohmann::json& message) {
    const std::string line = message.dump() + "\n";
    DWORD put = 0;
    WriteFile(in_w_, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  }
  // Sends a request and waits for the line that answers its id.
  nlohmann::json call(const std::string& method, const nlohmann::json& params) {
    const int id = ++last_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        nlohmann::json line = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
        pending_.erase(0, end + 1);
        if (line.is_object() && line["id"] == id) return line;
      }
      char buf[4096];
      DWORD got = 0;
      if (!ReadFile(out_r_, buf, sizeof buf, &got, nullptr) || got == 0) return nlohmann::json::object();
      pending_.append(buf, got);
    }
  }

  HANDLE in_w_ = nullptr;
  HANDLE out_r_ = nullptr;
  std::string pending_;
  int last_id_ = 0;
};

}  // namespace standin
