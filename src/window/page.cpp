#include "window/page.h"

#include "app_run/records.h"
#include "window/views.h"

namespace sorvel {

const std::string_view window_page_template{
#include "window_page.inc"
};

PageReply serve_page(PageServer& server, std::string_view mode) {
  return fill_page_template(window_page_template, *server.platform, server.secret, mode);
}

}  // namespace sorvel
