// A stand-in for Microsoft Edge, which Wine lacks. It records in
// EDGE_STANDIN_DIR\record-N.txt its process id, its arguments and whether it
// is in a job, then stays until it is killed, as a browser window would.
#include <windows.h>

#include <string>

#include "standin_common.h"

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = standin::wide(standin::env(L"EDGE_STANDIN_DIR"));
  if (folder.empty()) return 63;
  std::string record = "pid " + std::to_string(GetCurrentProcessId()) + "\n";
  record += "argc " + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg " + standin::narrow(argv[i]) + "\n";
  record += std::string("job ") + standin::in_any_job() + "\n";
  standin::write_record(folder, record);
  Sleep(INFINITE);
  return 0;
}
