// HTTP through WinHTTP: TLS by the system, a proxy from the environment when
// the caller allows one, redirects only when asked, no cookies, no kept
// connections.
//
// Under Wine (and to be safe everywhere) the reader is shaped by how WinHTTP
// behaves there: a large WinHttpReadData waits until its whole buffer is
// full, so only what WinHttpQueryDataAvailable reports is read; and closing
// the handle from another thread does not end a blocked read. So every
// time-out is set up front, and the overall deadline is checked after each
// read. Before each wait for the headers or for body bytes the receive
// time-out is cut to what is left of the overall one, so a stream that stalls
// late still ends on time; Wine's WinHTTP honours only the time-out set
// before the request was sent, so there such a stall ends one whole receive
// time-out after the last bytes came, up to twice the overall limit.
#include "system/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "system/env.h"
#include "system/windows/wide.h"

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct InternetCloser {
  void operator()(void* h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

DWORD clamp_ms(milliseconds ms) {
  return static_cast<DWORD>(std::clamp<long long>(ms.count(), 1, 0x7fffffff));
}

HttpFailure last_failure() {
  return http_failure_from_code(GetLastError());
}

// What one wait may take: the rest of the overall time, at most `idle` when
// that is set, and never 0, which would mean no limit.
DWORD wait_left(Clock::time_point deadline, milliseconds idle) {
  milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  if (idle > milliseconds(0)) left = std::min(left, idle);
  return clamp_ms(left);
}

void limit_next_wait(HINTERNET request, DWORD ms) {
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
}

class WinHttpResponse final : public HttpResponse {
 public:
  WinHttpResponse(InternetHandle session, InternetHandle connection, InternetHandle request, int status,
                  bool chunked, Clock::time_point deadline, milliseconds idle)
      : session_(std::move(session)),
        connection_(std::move(connection)),
        request_(std::move(request)),
        status_(status),
        chunked_(chunked),
        deadline_(deadline),
        idle_(idle) {}

  ~WinHttpResponse() override {
    // Children first: the request, its connection, then the session.
    request_.reset();
    connection_.reset();
    session_.reset();
  }

  int status() const override { return status_; }

  std::expected<std::size_t, HttpFailure> read(std::span<char> into) override {
    if (ended_ || into.empty()) return 0;
    if (Clock::now() >= deadline_) return std::unexpected(HttpFailure::TimedOut);
    limit_next_wait(request_.get(), wait_left(deadline_, idle_));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_.get(), &available)) return std::unexpected(last_failure());
    if (Clock::now() >= deadline_) return std::unexpected(HttpFailure::TimedOut);
    if (available == 0) {
      ended_ = true;
      return 0;
    }
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>({into.size(), available, 1u << 30}));
    // Wine's WinHTTP ends the read that takes a chunk's last byte only once
    // the next chunk begins. Leaving that byte to a read of its own hands
    // the rest over at once: the line of a streamed event, whose last byte
    // is the blank line's line feed. What WinHTTP holds of a chunk's end is
    // less than its 8 KiB buffer; a full buffer is read whole.
    if (chunked_ && want == available && want > 1 && want < 8192) --want;
    if (!WinHttpReadData(request_.get(), into.data(), want, &got)) return std::unexpected(last_failure());
    if (got == 0) {
      ended_ = true;
      return 0;
    }
    if (Clock::now() >= deadline_) return std::unexpected(HttpFailure::TimedOut);
    return got;
  }

 private:
  InternetHandle session_;
  InternetHandle connection_;
  InternetHandle request_;
  int status_;
  bool chunked_;
  Clock::time_point deadline_;
  milliseconds idle_;
  bool ended_ = false;
};

}  // namespace

std::expected<std::unique_ptr<HttpResponse>, HttpFailure> http_send(const HttpRequest& request) {
  const auto deadline = Clock::now() + request.overall;
  auto url = split_url(request.url);
  if (!url) return std::unexpected(HttpFailure::Other);

  std::optional<ProxyAddress> proxy;
  if (request.proxy == ProxyRule::FromEnvironment) proxy = proxy_from_environment(request.url, env_var);
  std::wstring proxy_name;
  if (proxy) proxy_name = to_wide(proxy->host + ":" + std::to_string(proxy->port));
  InternetHandle session(
      WinHttpOpen(L"sorvel", proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                  proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected(last_failure());

  const DWORD overall =
      clamp_ms(request.idle > milliseconds(0) ? std::min(request.idle, request.overall) : request.overall);
  const DWORD connect = clamp_ms(std::min(request.connect, request.overall));
  if (!WinHttpSetTimeouts(session.get(), static_cast<int>(connect), static_cast<int>(connect),
                          static_cast<int>(overall), static_cast<int>(overall))) {
    return std::unexpected(last_failure());
  }

  InternetHandle connection(WinHttpConnect(session.get(), to_wide(url->host).c_str(), url->port, 0));
  if (!connection) return std::unexpected(last_failure());
  InternetHandle handle(WinHttpOpenRequest(
      connection.get(), to_wide(request.method).c_str(), to_wide(url->target).c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, url->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return std::unexpected(last_failure());

  // The same time-outs on the request itself, before anything is sent.
  if (!WinHttpSetTimeouts(handle.get(), static_cast<int>(connect), static_cast<int>(connect),
                          static_cast<int>(overall), static_cast<int>(overall))) {
    return std::unexpected(last_failure());
  }
  DWORD policy = request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                          : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_AUTHENTICATION;
  if (!request.follow_redirects) features |= WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::wstring headers;
  for (const auto& h : request.headers) headers += to_wide(h.name + ": " + h.value + "\r\n");
  const DWORD body_size = static_cast<DWORD>(request.body.size());
  if (!WinHttpSendRequest(
          handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          static_cast<DWORD>(headers.size()),
          request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()), body_size,
          body_size, 0)) {
    return std::unexpected(last_failure());
  }
  limit_next_wait(handle.get(), wait_left(deadline, request.idle));
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) return std::unexpected(last_failure());
  if (Clock::now() >= deadline) return std::unexpected(HttpFailure::TimedOut);

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(HttpFailure::Other);
  }
  wchar_t coding[64] = {};
  DWORD coding_size = sizeof coding;
  const bool chunked =
      WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX, coding,
                          &coding_size, WINHTTP_NO_HEADER_INDEX) &&
      std::wstring_view(coding).find(L"chunked") != std::wstring_view::npos;
  return std::unique_ptr<HttpResponse>(
      std::make_unique<WinHttpResponse>(std::move(session), std::move(connection), std::move(handle),
                                        static_cast<int>(status), chunked, deadline, request.idle));
}

}  // namespace sorvel
