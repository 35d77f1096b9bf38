// Stands in for claude.exe in stream-json mode: records its start and
// answers the lines written to it as the test's script says.
#include "line_peer_common.h"

int wmain() {
  return standin::run_line_peer({L"ANTHROPIC_API_KEY", L"ANTHROPIC_AUTH_TOKEN", L"OPENAI_API_KEY",
                                 L"ENABLE_TOOL_SEARCH", L"CODEX_HOME"});
}
