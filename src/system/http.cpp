#include "system/http.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "text.h"

namespace sorvel {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
  unsigned value = 0;
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Host and port of "[user[:password]@]host[:port]", as a proxy variable or an
// address's authority writes them; brackets around an IPv6 host are kept.
std::optional<std::pair<std::string, std::uint16_t>> host_and_port(std::string_view authority,
                                                                   std::uint16_t default_port) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::uint16_t port = default_port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    auto p = port_number(authority.substr(colon + 1));
    if (!p) return std::nullopt;
    port = *p;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '/' ||
        c == '?' || c == '#') {
      return std::nullopt;
    }
  }
  return std::pair{to_lower_ascii(host), port};
}

bool no_proxy_names(std::string_view list, const std::string& host) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string entry = to_lower_ascii(trimmed(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // A port in the entry is not looked at: the rule is about hosts.
    if (auto colon = entry.rfind(':');
        colon != std::string::npos && entry.find(']') == std::string::npos && entry.find(':') == colon) {
      entry.resize(colon);
    }
    if (entry.starts_with("*.")) entry.erase(0, 1);
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

HttpFailure http_failure_from_code(std::uint32_t code) {
  switch (code) {
    case 12002:  // ERROR_WINHTTP_TIMEOUT
    case 10060:  // WSAETIMEDOUT: a receive time-out set before sending
      return HttpFailure::TimedOut;
    case 12037:  // SECURE_CERT_DATE_INVALID
    case 12038:  // SECURE_CERT_CN_INVALID
    case 12044:  // CLIENT_AUTH_CERT_NEEDED
    case 12045:  // SECURE_INVALID_CA
    case 12057:  // SECURE_CERT_REV_FAILED
    case 12157:  // SECURE_CHANNEL_ERROR
    case 12169:  // SECURE_INVALID_CERT
    case 12170:  // SECURE_CERT_REVOKED
    case 12175:  // SECURE_FAILURE
    case 12179:  // SECURE_CERT_WRONG_USAGE
      return HttpFailure::Tls;
    default:
      return HttpFailure::Other;
  }
}

std::optional<UrlParts> split_url(std::string_view url) {
  UrlParts parts;
  const std::string scheme = to_lower_ascii(url.substr(0, url.find("://")));
  if (url.find("://") == std::string_view::npos) return std::nullopt;
  if (scheme == "https") {
    parts.secure = true;
  } else if (scheme != "http") {
    return std::nullopt;
  }
  url.remove_prefix(scheme.size() + 3);
  const auto path_at = url.find_first_of("/?#");
  auto hp = host_and_port(url.substr(0, path_at), parts.secure ? 443 : 80);
  // An address with a user name would put it on the wire; none is used here.
  if (!hp || url.substr(0, path_at).find('@') != std::string_view::npos) return std::nullopt;
  parts.host = hp->first;
  parts.port = hp->second;
  std::string_view rest = path_at == std::string_view::npos ? std::string_view{} : url.substr(path_at);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  parts.target = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  for (char c : parts.target) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  }
  return parts;
}

std::optional<ProxyAddress> proxy_from_environment(
    std::string_view url, const std::function<std::optional<std::string>(std::string_view)>& env) {
  auto parts = split_url(url);
  if (!parts) return std::nullopt;
  // A local request carries the prompts and pictures of a local model: no
  // proxy may see them, whatever the environment says.
  if (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]") return std::nullopt;
  auto first_set = [&](std::initializer_list<std::string_view> names) -> std::optional<std::string> {
    for (auto name : names) {
      if (auto v = env(name); v && !trimmed(*v).empty()) return std::string(trimmed(*v));
    }
    return std::nullopt;
  };
  if (auto no_proxy = first_set({"NO_PROXY", "no_proxy"});
      no_proxy && no_proxy_names(*no_proxy, parts->host)) {
    return std::nullopt;
  }
  auto value = parts->secure ? first_set({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
                             : first_set({"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
  if (!value) return std::nullopt;
  std::string_view v = *value;
  if (auto sep = v.find("://"); sep != std::string_view::npos) {
    // WinHTTP speaks to a proxy in plain HTTP only.
    if (to_lower_ascii(v.substr(0, sep)) != "http") return std::nullopt;
    v.remove_prefix(sep + 3);
  }
  v = v.substr(0, v.find('/'));
  auto hp = host_and_port(v, 80);
  if (!hp) return std::nullopt;
  return ProxyAddress{hp->first, hp->second};
}

bool fits_in_header(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

std::optional<std::string> read_body(HttpResponse& response, std::size_t most) {
  std::string body;
  std::vector<char> chunk(65536);
  for (;;) {
    auto got = response.read(chunk);
    if (!got) return std::nullopt;
    if (*got == 0) return body;
    if (*got > most - std::min(most, body.size())) return std::nullopt;
    body.append(chunk.data(), *got);
  }
}

}  // namespace sorvel
