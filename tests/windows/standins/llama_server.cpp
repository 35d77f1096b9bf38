// A stand-in for llama.cpp's server program, which this machine lacks: it
// takes the command line Sorvel gives it, listens on --host:--port, answers
// GET /health with 200 once "loaded" (503 before), and POST /v1/messages
// with the next reply file beside the model (model + ".reply-N", N from 1),
// an event stream that ends where the connection does. A file beside the
// model named like it with ".steer" added steers it, one "word value" a line:
//   health_after_ms N   answer /health with 200 only N ms after the start
//   health_never 1      never answer /health with 200
//   end_after_ms N      end by itself N ms after the start
//   leave_port 1        start a copy of itself that takes the port, then end
//                       because the port is taken
// Every start writes a record beside the model: its arguments, which key
// variables it saw, whether it is in a job and its process id; it writes one line to each of
// its standard output and error. Each request's body is kept beside the
// model as model + ".request-N", with whether a key header came.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "standin_common.h"
#include "standin_http.h"

namespace {

using Clock = std::chrono::steady_clock;

void write_line(DWORD which, const std::string& line) {
  DWORD put = 0;
  WriteFile(GetStdHandle(which), line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
}

void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto started = Clock::now();
  const standin::ServerArgs given = standin::read_server_args(argc, argv);
  const auto& [args, model, host, port, model_folder, foreign, steer] = given;

  if (!foreign) {
    std::string record;
    for (const std::string& a : args) record += "arg " + a + "\n";
    for (const wchar_t* name :
         {L"ANTHROPIC_API_KEY", L"ANTHROPIC_AUTH_TOKEN", L"OPENAI_API_KEY", L"CODEX_API_KEY",
          L"GEMINI_API_KEY", L"SARVAM_API_KEY", L"SORVEL_STANDIN_MARK"})
      if (!standin::env(name).empty())
        record += "env " + standin::narrow(name) + " " + standin::hex(standin::env(name)) + "\n";
    record += "job " + std::string(standin::in_any_job()) + "\n";
    record += "pid " + std::to_string(GetCurrentProcessId()) + "\n";
    standin::write_record(standin::wide(model_folder), record);
    write_line(STD_OUTPUT_HANDLE, "llama stand-in: output line\n");
    write_line(STD_ERROR_HANDLE, "llama stand-in: error line\n");
  }
  if (!foreign && standin::number(steer, "leave_port", 0)) {
    standin::start_port_taker(argv[0], model, host, port);
    Sleep(1000);
  }

  const SOCKET listener = standin::listen_at(host, port);
  if (listener == INVALID_SOCKET) return 4;  // as the real server ends when its port is taken

  const int end_after = standin::number(steer, "end_after_ms", -1);
  if (end_after >= 0) {
    std::thread([end_after] {
      Sleep(static_cast<DWORD>(end_after));
      ExitProcess(5);
    }).detach();
  }
  // Gives up after a while, so a test that failed leaves nothing behind.
  std::thread([foreign] {
    Sleep(foreign ? 15000 : 120000);
    ExitProcess(0);
  }).detach();
  const int health_after = standin::number(steer, "health_after_ms", 0);
  const bool health_never = standin::number(steer, "health_never", 0) != 0;
  int requests = 0;
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return 6;
    std::string head, body;
    if (!standin::read_request(s, head, body)) {
      closesocket(s);
      continue;
    }
    if (head.starts_with("GET /health ")) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      standin::answer(s, foreign || (!health_never && waited >= health_after) ? 200 : 503, "");
    } else if (head.starts_with("POST /v1/messages ")) {
      const std::string n = std::to_string(++requests);
      const bool key = standin::has_header(head, "x-api-key");
      write_file(standin::wide(model + ".request-" + n), std::string(key ? "key\n" : "no key\n") + body);
      std::string reply;
      if (standin::read_file(standin::wide(model + ".reply-" + n), reply)) {
        standin::answer_until_close(s, reply);
      } else {
        standin::answer(s, 500,
                        "{\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"no reply\"}}");
      }
    } else {
      standin::answer(s, 404, "");
    }
    Sleep(50);
    closesocket(s);
  }
}
