#pragma once
// The page server: the window page's local HTTP server on 127.0.0.1. Each
// connection carries one request and closes after the reply.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "system/sockets.h"
#include "window/request.h"
#include "window/routes.h"

namespace sorvel {

struct PageServer;

struct PageLimits {
  // A request arrives whole within this time of its accept, or what came is
  // all there is; a reply is written within it too.
  std::chrono::milliseconds request_time{5000};
  // Connections still being read; one more closes the one read longest, so
  // clients that trickle bytes can never shut the page out.
  std::size_t readers = 64;
  // Requests answered at once; one more whole request is closed unanswered.
  std::size_t served = 16;
};

// The reply to one parsed request: its checks, then its route.
PageReply answer_page_request(PageServer& server, const PageRequest& request);

// The reply to one route behind the checks.
PageReply answer_page_route(PageServer& server, const PageChoice& choice, const PageRequest& request);

// What a connection's whole request is answered with.
using PageAnswer = std::function<PageReply(const PageRequest&)>;

// The connections of the page server, each request answered by `answer`:
// accepts until the listener is closed; then closes the connections still
// open and waits for their threads.
void serve_page_connections(std::unique_ptr<TcpListener> listener, const PageAnswer& answer,
                            PageLimits limits = {});

// Accepts until the listener is closed; then closes the connections still
// open and waits for their threads.
void serve_page_http(std::unique_ptr<TcpListener> listener, std::shared_ptr<PageServer> server,
                     PageLimits limits = {});

}  // namespace sorvel
