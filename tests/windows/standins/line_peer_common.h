#pragma once
// What the stand-in brain peers (claude.exe, codex.exe) share: they record
// how they were started, then answer the lines written to them from a
// script the test wrote.
//
// The record (a record-N.txt in SORVEL_TEST_PEER_RECORDS) holds one line per
// fact: "arg <hex>" per argument as CommandLineToArgvW reads the command
// line, "pid <decimal>", "folder <hex>", "env <name> <hex>" or "noenv <name>", and "file <hex>" for the
// file an argument named after `--mcp-config`.
//
// The script (SORVEL_TEST_PEER_SCRIPT) holds lines "<trigger>\t<reply>": when
// a line read contains the trigger, the reply is written, each script line at
// most once and in order; the trigger "^" answers at start. Replies may hold
// "{id}" for the numeric id of the line read and "{mcp}" for the text the
// last tool call gave (as a JSON string's inside). Replies that are actions:
// "!exit" ends the peer at once; "!sleep MS" waits; "!mcp TOOL [ARGUMENTS]"
// calls the tool (ARGUMENTS a JSON object, none when left out) through the
// MCP server the command line names, started on first use;
// "!stream LINE" writes LINE once a millisecond from then on; "!spawn"
// starts the program SORVEL_TEST_GRANDCHILD names with the argument "wait",
// a grandchild that lives until it is ended, and adds its process id as a
// line to grandchildren.txt in the records folder.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "line_peer_mcp.h"
#include "standin_common.h"

namespace standin {

// Where this peer's tools are, as its command line said.
inline std::optional<McpServerCommand> mcp_server;
inline McpClient mcp_client;
inline std::string last_tool_text;

inline void record_start(const std::vector<const wchar_t*>& env_names) {
  std::string record;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string config_file;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(narrow(argv[i]));
    record += "arg " + hex(args.back()) + "\n";
    if (std::wstring(argv[i]) == L"--mcp-config" && i + 1 < argc) read_file(argv[i + 1], config_file);
  }
  if (!config_file.empty()) record += "file " + hex(config_file) + "\n";
  mcp_server = config_file.empty() ? mcp_server_of_overrides(args) : mcp_server_of_config(config_file);
  LocalFree(argv);
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  record += "pid " + std::to_string(GetCurrentProcessId()) + "\n";
  record += "folder " + hex(narrow(here, static_cast<int>(n))) + "\n";
  for (const wchar_t* name : env_names) {
    wchar_t probe[2];
    SetLastError(0);
    DWORD size = GetEnvironmentVariableW(name, probe, 2);
    const bool present = size > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    record += present ? "env " + narrow(name) + " " + hex(env(name)) + "\n" : "noenv " + narrow(name) + "\n";
  }
  write_record(wide(env(L"SORVEL_TEST_PEER_RECORDS")), record);
}

struct ScriptLine {
  std::string trigger;
  std::string reply;
  bool used = false;
};

inline std::vector<ScriptLine> read_script() {
  std::string text;
  std::vector<ScriptLine> out;
  if (!read_file(wide(env(L"SORVEL_TEST_PEER_SCRIPT")), text)) return out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

// The digits after "id": in a JSON line, or "0".
inline std::string id_of(const std::string& line) {
  std::size_t at = line.find("\"id\":");
  if (at == std::string::npos) return "0";
  std::size_t from = at + 5, to = from;
  while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
  return to == from ? "0" : line.substr(from, to - from);
}

inline void answer(std::vector<ScriptLine>& script, const std::string& line) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (ScriptLine& s : script) {
    if (s.used || (s.trigger == "^" ? !line.empty() : line.find(s.trigger) == std::string::npos)) continue;
    s.used = true;
    if (s.reply == "!exit") ExitProcess(3);
    if (s.reply.rfind("!sleep ", 0) == 0) {
      Sleep(static_cast<DWORD>(std::stoul(s.reply.substr(7))));
      continue;
    }
    if (s.reply.rfind("!mcp ", 0) == 0) {
      if (!mcp_client.started() && (!mcp_server || !mcp_client.start(*mcp_server))) {
        last_tool_text = "(no tool server)";
        continue;
      }
      const std::string call = s.reply.substr(5);
      const std::size_t space = call.find(' ');
      nlohmann::json arguments = nlohmann::json::object();
      if (space != std::string::npos)
        arguments = nlohmann::json::parse(call.substr(space + 1), nullptr, false);
      const std::string text = nlohmann::json(mcp_client.call_tool(call.substr(0, space), arguments)).dump();
      last_tool_text = text.substr(1, text.size() - 2);
      continue;
    }
    if (s.reply == "!spawn") {
      const std::wstring program = wide(env(L"SORVEL_TEST_GRANDCHILD"));
      std::wstring command = L"\"" + program + L"\" wait";
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        const std::wstring list = wide(env(L"SORVEL_TEST_PEER_RECORDS")) + L"\\grandchildren.txt";
        HANDLE f =
            CreateFileW(list.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        const std::string pid = std::to_string(pi.dwProcessId) + "\n";
        DWORD put = 0;
        WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
        CloseHandle(f);
      }
      continue;
    }
    if (s.reply.rfind("!stream ", 0) == 0) {
      std::thread([line = s.reply.substr(8) + "\n", out] {
        DWORD put = 0;
        while (WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &put, nullptr)) Sleep(1);
      }).detach();
      continue;
    }
    std::string reply = s.reply;
    for (std::size_t at = reply.find("{id}"); at != std::string::npos; at = reply.find("{id}"))
      reply.replace(at, 4, id_of(line));
    for (std::size_t at = reply.find("{mcp}"); at != std::string::npos;
         at = reply.find("{mcp}", at + last_tool_text.size()))
      reply.replace(at, 5, last_tool_text);
    reply += "\n";
    DWORD put = 0;
    WriteFile(out, reply.data(), static_cast<DWORD>(reply.size()), &put, nullptr);
  }
}

inline int run_line_peer(const std::vector<const wchar_t*>& env_names) {
  record_start(env_names);
  std::vector<ScriptLine> script = read_script();
  answer(script, "");
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    pending.append(buf, got);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) answer(script, line);
    }
  }
  return 0;
}

}  // namespace standin
