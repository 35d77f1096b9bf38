#include "later/window_page.h"

#include "app_run/records.h"
#include "window/views.h"

namespace sorvel {

const std::string_view window_page_template = R"(<!doctype html>
<html lang="en" data-theme="{{THEME}}">
<head>
<meta charset="utf-8">
<title>Sorvel</title>
<style nonce="{{NONCE}}">body { font-family: sans-serif; margin: 2em; }</style>
</head>
<body class="{{MODE}}" data-base="/{{SECRET}}/">
<p>Sorvel's window page is not built yet.</p>
<script nonce="{{NONCE}}">history.replaceState(null, "", document.body.dataset.base);</script>
</body>
</html>
)";

PageReply serve_page(PageServer& server, std::string_view mode) {
  return fill_page_template(window_page_template, *server.platform, server.secret, mode);
}

}  // namespace sorvel
