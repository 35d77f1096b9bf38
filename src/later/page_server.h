#pragma once
// Stands in for the window page server until it is built: it accepts at most
// 16 connections at once on its listener and answers every request that the
// page is not built yet. The issue that builds the page server replaces this
// file whole.
#include <memory>

#include "system/sockets.h"

namespace sorvel {

struct PageServer;

void serve_page_http(std::unique_ptr<TcpListener> listener, std::shared_ptr<PageServer> server);

}  // namespace sorvel
