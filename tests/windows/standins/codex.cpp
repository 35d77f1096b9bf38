// Stands in for codex.exe as an app server: records its start and answers
// the JSON-RPC lines written to it as the test's script says.
#include "line_peer_common.h"

int wmain() {
  return standin::run_line_peer({L"OPENAI_API_KEY", L"CODEX_API_KEY", L"ANTHROPIC_API_KEY", L"CODEX_HOME",
                                 L"ENABLE_TOOL_SEARCH", L"SORVEL_DOOR"});
}
