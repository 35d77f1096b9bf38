// A stand-in for whisper-server, which this machine lacks: it takes the
// command line Sorvel gives it, listens on --host:--port, answers GET with 200
// and POST /inference with a text made of the form fields and the WAV size it
// got. A file beside the model file, named like it with ".steer" added,
// steers it, one "word value" a line:
//   health_after_ms N   answer GET only N ms after the start (503 before)
//   health_never 1      never answer GET with 200
//   end_after_ms N      end by itself N ms after the start
//   clips_before_end N  end after answering N clips
//   inference_status S  answer /inference with status S and no text
//   leave_port 1        start a copy of itself that takes the port, then end
//                       because the port is taken
// Every start writes a record beside the model: its arguments, working folder
// and whether it saw the key variables; every clip adds a "clip" line.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "standin_common.h"
#include "standin_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using standin::answer;
using standin::number;
using standin::read_request;

// "name=value" for each text field, then "wav=SIZE".
std::string heard_fields(const std::string& head, const std::string& body) {
  const std::size_t b = head.find("boundary=");
  if (b == std::string::npos) return "no boundary";
  const std::string boundary = "--" + head.substr(b + 9, head.find("\r\n", b) - b - 9);
  std::string out;
  std::size_t at = 0;
  while ((at = body.find(boundary, at)) != std::string::npos) {
    at += boundary.size();
    if (body.compare(at, 2, "--") == 0) break;
    const std::size_t name_at = body.find("name=\"", at);
    const std::size_t name_end = body.find('"', name_at + 6);
    const std::size_t value_at = body.find("\r\n\r\n", at);
    if (name_at == std::string::npos || name_end == std::string::npos || value_at == std::string::npos) break;
    const std::string name = body.substr(name_at + 6, name_end - name_at - 6);
    const std::size_t next = body.find("\r\n" + boundary, value_at + 4);
    if (next == std::string::npos) break;
    const std::string value = body.substr(value_at + 4, next - value_at - 4);
    if (!out.empty()) out += " ";
    out += name == "file" ? "wav=" + std::to_string(value.size()) : name + "=" + value;
    at = next + 2;
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto started = Clock::now();
  const standin::ServerArgs given = standin::read_server_args(argc, argv);
  const auto& [args, model, host, port, model_folder, foreign, steer] = given;

  if (!foreign) {
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    std::string record;
    for (const std::string& a : args) record += "arg " + a + "\n";
    record += "folder " + standin::narrow(here) + "\n";
    record += "key " + std::string(standin::env(L"SARVAM_API_KEY").empty() ? "absent" : "present") + "\n";
    record += "job " + std::string(standin::in_any_job()) + "\n";
    standin::write_record(standin::wide(model_folder), record);
  }
  if (!foreign && number(steer, "leave_port", 0)) {
    standin::start_port_taker(argv[0], model, host, port);
    Sleep(1000);
  }

  const SOCKET listener = standin::listen_at(host, port);
  if (listener == INVALID_SOCKET) return 4;  // as the real server ends when its port is taken

  const int end_after = number(steer, "end_after_ms", -1);
  if (end_after >= 0) {
    std::thread([end_after] {
      Sleep(static_cast<DWORD>(end_after));
      ExitProcess(5);
    }).detach();
  }
  if (foreign) {
    // Gives up after a while, so a test that failed leaves nothing behind.
    std::thread([] {
      Sleep(15000);
      ExitProcess(0);
    }).detach();
  }
  const int health_after = number(steer, "health_after_ms", 0);
  const bool health_never = number(steer, "health_never", 0) != 0;
  const int status = number(steer, "inference_status", 200);
  int clips_left = number(steer, "clips_before_end", -1);
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return 6;
    std::string head, body;
    if (!read_request(s, head, body)) {
      closesocket(s);
      continue;
    }
    if (head.starts_with("GET ")) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      answer(s, foreign || (!health_never && waited >= health_after) ? 200 : 503, "");
    } else if (head.starts_with("POST /inference ")) {
      const std::string fields = heard_fields(head, body);
      standin::write_record(standin::wide(model_folder), "clip " + fields + "\n");
      answer(s, status, status == 200 ? fields : "");
      if (clips_left > 0 && --clips_left == 0) {
        Sleep(100);
        closesocket(s);
        return 0;
      }
    } else {
      answer(s, 404, "");
    }
    Sleep(50);
    closesocket(s);
  }
}
