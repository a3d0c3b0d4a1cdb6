/*
 * Runs civetweb as the gateway's HTTP or HTTPS listener and answers each request on one of its
 * worker threads. Start reads the token and sets up TLS before any worker runs; from then on
 * Handle takes a request through Admit (client address, Host, path) and Route (path and method).
 * Reads are answered from a line's image without a token. Writes also pass AdmitWrite and go to
 * the line through Send. The workers share the stream count and the per-status counters, and an
 * event stream keeps its worker until the client goes or the stop flag is set.
 */
#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "corvane/facts.hpp"
#include "Log.h"
#include "http/Metrics.h"
#include "http/OpenApi.h"
#include "modbus/Server.h"
#include "web/Assets.h"

namespace corvane::gateway {

using nlohmann::json;

namespace {

using namespace std::chrono_literals;

// Covers the request line and headers only; ReadBody holds bodies to their own limit.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr long long kMaxBodyBytes = 4096;
// A quiet stream still writes this often, because a failed write is how a client that has gone is
// noticed.
constexpr auto kStreamComment = 15s;
constexpr auto kStreamCheck = 25ms;  // how often a stream looks for changes
// Sent as Retry-After whenever a line is not serving.
constexpr int kStartingRetryS = 1;

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares text and looks nothing up, so another name that resolves to loopback counts as off
// loopback, and writes there need a token.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Only whether the text parses counts; the 16 bytes have room for an IPv6 address and are thrown
// away. Brackets and port must be gone already, which HostName sees to.
bool IsAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// "name:port", "[v6]:port" or "name" -> "name", lower case.
std::string HostName(std::string host) {
  host = Lower(host);
  // For "[::1]:8080" the bracket is found at 4, so three characters from 1 are taken: "::1".
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  // Exactly one colon separates a port. A bare IPv6 address such as "::1" has more and is kept
  // whole.
  if (size_t colon = host.find(':'); colon != std::string::npos && host.find(':', colon + 1) == std::string::npos)
    return host.substr(0, colon);
  return host;
}

// Constant time in the token's content: a wrong guess teaches nothing but its length.
bool SameToken(const std::string& given, const std::string& token) {
  // Unequal lengths set diff at the start and later steps only add bits, so a prefix of the token
  // never matches. The loop runs over the whole token whatever was given; stopping at the first
  // difference would show how much of a guess was right.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  return diff == 0;
}

bool ReadToken(const std::string& path, std::string& token, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Checked before the file is opened. Group permissions are not looked at, so a token can be
  // shared with a group.
  if (info.st_mode & (S_IROTH | S_IWOTH)) {
    error = path + ": the token file can be read or written by others (chmod o= " + path + ")";
    return false;
  }
  std::ifstream file(path);
  // Only the first line is the token; an empty file fails here. Trailing white space goes next, so
  // a file with CRLF line ends gives the same token.
  if (!file || !std::getline(file, token)) {
    error = path + ": cannot read the token";
    return false;
  }
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  // Counted after trimming, so spaces at the end do not help a short token pass.
  if (token.size() < 16) {
    error = path + ": the token is shorter than 16 characters";
    return false;
  }
  return true;
}

// The titles of the statuses the API answers with (RFC 9110's phrases).
const char* Title(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Error";
  }
}

// civetweb loads OpenSSL at run time by a table of names; a name the
// library lacks leaves a null call that a TLS connection would make.
// Debian's civetweb 1.15 asks OpenSSL 3 for SSL_get_peer_certificate,
// which it has under another name.
bool TlsUsable(std::string& error) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise the next
  // line loads it. The answer is taken before dlclose gives the handle back.
  void* ssl = ::dlopen("libssl.so", RTLD_NOW | RTLD_NOLOAD);
  if (!ssl) ssl = ::dlopen("libssl.so", RTLD_NOW);
  if (!ssl) {
    error = "http: HTTPS needs libssl.so (Debian package libssl-dev)";
    return false;
  }
  const bool complete = ::dlsym(ssl, "SSL_get_peer_certificate") != nullptr;
  ::dlclose(ssl);
  if (!complete)
    error = "http: this civetweb cannot serve HTTPS with the OpenSSL installed (it calls SSL_get_peer_certificate, "
            "which OpenSSL 3 lacks): put a TLS proxy in front of a loopback listener (see docs/web.md)";
  return complete;
}

// Segments of a path: "/api/v1/lines" -> {"api", "v1", "lines"}.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 1;
  // The <= makes a trailing slash count: "/a/" gives {"a", ""} and "/" gives {""}, so
  // "/api/v1/lines/" is not the same path as "/api/v1/lines". The character at 0 is skipped as the
  // leading slash, which Admit has checked.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// Three digits at most, so std::stoi on text that passed can neither throw nor overflow. Leading
// zeros pass: "007" is 7.
bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "#" in a pattern stands for any text IsNumber takes; other parts must match exactly, case
// included. The size test comes first because the loop indexes segments by the pattern's length.
bool Matches(const std::vector<std::string>& segments, std::initializer_list<const char*> pattern) {
  if (segments.size() != pattern.size()) return false;
  size_t i = 0;
  for (const char* part : pattern) {
    const std::string& segment = segments[i++];
    if (std::strcmp(part, "#") == 0 ? !IsNumber(segment) : segment != part) return false;
  }
  return true;
}

}  // namespace

// Lives on Handle's stack for one request; conn and info belong to civetweb and must not be kept
// beyond it. The segments are filled by Admit and the body by ReadBody. A status of 0 means that
// nothing has been answered yet.
struct HttpServer::Request {
  mg_connection* conn;
  const mg_request_info* info;
  std::string method;
  std::string path;
  std::vector<std::string> segments;
  nlohmann::json body;  // of a write; null when it has none
  int status = 0;

  // A missing header and an empty one look the same to callers: both are "".
  std::string Header(const char* name) const {
    const char* value = mg_get_header(conn, name);
    return value ? value : "";
  }
  std::string Peer() const { return info->remote_addr; }

  // Must run once per request at most, since a second reply would be taken for the answer to the
  // next request on a kept-alive connection. HEAD gets the headers of the GET, Content-Length
  // included, and no body. The parameter body is the reply's text and hides the request's member.
  void Reply(int code, const char* type, const std::string& body, const std::vector<std::pair<const char*, std::string>>& extra = {}) {
    status = code;
    mg_response_header_start(conn, code);
    mg_response_header_add(conn, "Content-Type", type, -1);
    mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
    mg_response_header_add(conn, "Cache-Control", "no-store", -1);
    mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
    for (const auto& [name, value] : extra) mg_response_header_add(conn, name, value.c_str(), -1);
    mg_response_header_send(conn);
    if (method != "HEAD") mg_write(conn, body.data(), body.size());
  }
  void Json(int code, const json& body) { Reply(code, "application/json", body.dump()); }
  // Every refusal goes through here, so all have the same JSON shape; kind "read-only" becomes the
  // type "urn:corvane:problem:read-only". The headers are taken by value because those that depend
  // on the status are added to them.
  void Fail(const Problem& problem, std::vector<std::pair<const char*, std::string>> extra = {}) {
    json body = {{"type", "urn:corvane:problem:" + problem.kind},
                 {"title", Title(problem.status)},
                 {"status", problem.status},
                 {"detail", problem.detail}};
    if (problem.retryAfterS) extra.emplace_back("Retry-After", std::to_string(problem.retryAfterS));
    if (problem.status == 401) extra.emplace_back("WWW-Authenticate", "Bearer");
    // After a 413 part of the body may still be unread on the connection, so the client is told
    // not to send another request on it.
    if (problem.status == 413 || problem.status == 400) extra.emplace_back("Connection", "close");
    Reply(problem.status, "application/problem+json", body.dump(), extra);
  }
};

HttpServer::HttpServer(const HttpConfig& config, std::vector<HttpLine> lines, const std::atomic<bool>& stopping)
    : config_(config), lines_(std::move(lines)), stopping_(stopping) {}

HttpServer::~HttpServer() { Stop(); }

// Token, loopback and TLS settings must be in place before mg_start2, because the workers it
// starts read them without a lock. The token and TLS checks come before mg_init_library, so when
// they fail there is nothing to undo.
bool HttpServer::Start(std::string& error) {
  if (!config_.tokenFile.empty() && !ReadToken(config_.tokenFile, token_, error)) return false;
  loopback_ = IsLoopback(config_.listenHost);
  tls_ = !config_.certFile.empty();
  if (tls_ && !TlsUsable(error)) return false;
  if (!loopback_ && token_.empty())
    Log("http: warning: listening on " + config_.listenHost + " without --http-token-file: the API is read-only");

  mg_init_library(tls_ ? MG_FEATURES_TLS : 0);
  const std::string ports = config_.listenHost + ":" + std::to_string(config_.listenPort) + (tls_ ? "s" : "");
  // A worker serves one connection at a time, so the number of threads is the connection limit.
  // Each open event stream takes one of them.
  const std::string threads = std::to_string(config_.maxConnections);
  // Seconds to milliseconds: 10 becomes "10000". The options below hold only pointers to these
  // strings, so they have to outlive the mg_start2 call.
  const std::string timeout = std::to_string(config_.requestTimeoutS * 1000);
  const std::string headerBytes = std::to_string(kMaxHeaderBytes);
  // No document_root: civetweb serves no file, every request comes to Handle.
  std::vector<const char*> options = {
      "listening_ports", ports.c_str(),           "num_threads", threads.c_str(),
      "request_timeout_ms", timeout.c_str(),      "keep_alive_timeout_ms", timeout.c_str(),
      "enable_keep_alive", "yes",                 "max_request_size", headerBytes.c_str(),
      "enable_directory_listing", "no",
      // Headers and body go out in two writes: no waiting for the first's ACK.
      "tcp_nodelay", "1",
  };
  if (tls_) {
    options.push_back("ssl_protocol_version");
    options.push_back("4");  // TLS 1.2 and later
  }
  // civetweb reads names and values in turn up to this null, so anything added before it must come
  // in pairs.
  options.push_back(nullptr);

  mg_callbacks callbacks{};
  // civetweb takes plain C function pointers, so the lambdas capture nothing and find the server
  // through the user data set below.
  callbacks.begin_request = [](mg_connection* conn) {
    return static_cast<HttpServer*>(mg_get_user_data(mg_get_context(conn)))->Handle(conn);
  };
  callbacks.end_request = [](const mg_connection* conn, int status) {
    static_cast<HttpServer*>(mg_get_user_data(mg_get_context(conn)))->Count(status);
  };
  // A nonzero result tells civetweb that the message is dealt with, so it writes no log of its
  // own.
  callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
  // Called while mg_start2 runs; -1 makes the start fail. The last check catches a key that does
  // not belong to the certificate, at startup instead of at the first handshake.
  callbacks.init_ssl = [](void* context, void* user) {
    auto* self = static_cast<HttpServer*>(user);
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (SSL_CTX_use_certificate_chain_file(ssl, self->config_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl, self->config_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ssl) != 1)
      return -1;
    return 1;  // set up here: civetweb loads no certificate of its own
  };

  mg_init_data init{};
  init.callbacks = &callbacks;
  init.user_data = this;
  init.configuration_options = options.data();
  char reason[256] = "";
  mg_error_data failure{};
  failure.text = reason;
  failure.text_buffer_size = sizeof reason;
  context_ = mg_start2(&init, &failure);
  if (!context_) {
    error = "http: cannot listen on " + ports + (reason[0] ? std::string(": ") + reason : "") +
            (tls_ ? " (is the certificate " + config_.certFile + " with its key " + config_.keyFile + " readable?)" : "");
    return false;
  }
  // With listenPort 0 the system picks the port, and only civetweb can tell which. There is one
  // listener, so the first entry is the one; the configured port stands in if none is reported.
  mg_server_port bound[4] = {};
  int count = mg_get_server_ports(context_, 4, bound);
  int port = count > 0 ? bound[0].port : config_.listenPort;
  address_ = std::string(tls_ ? "https://" : "http://") + config_.listenHost + ":" + std::to_string(port);
  Log("http on " + address_ + (token_.empty() ? "" : " (writes need the token)"));
  return true;
}

// The flag behind stopping_ has to be set first: a stream otherwise keeps its worker, and mg_stop
// waits for it. Calling this again does nothing, so an explicit Stop followed by the destructor is
// fine.
void HttpServer::Stop() {
  if (!context_) return;
  mg_stop(context_);  // joins the workers; streams end on the stop flag
  context_ = nullptr;
  mg_exit_library();
}

void HttpServer::Count(int status) {
  // The status is the index into the counters, so values outside the array are dropped. Workers
  // count at the same time, which the atomic counters allow.
  if (status >= 100 && status < static_cast<int>(answered_.size())) answered_[static_cast<size_t>(status)]++;
}

int HttpServer::Handle(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  // The raw path is the one before percent-decoding, so Admit sees any '%' the client sent.
  Request request{conn, info, info->request_method ? info->request_method : "", info->local_uri_raw ? info->local_uri_raw : "/", {}, nullptr};
  if (Admit(request)) Route(request);
  // Never 0: that would tell civetweb the request is still its own to answer. Any other value is
  // the status that Count receives.
  return request.status ? request.status : 500;
}

bool HttpServer::Admit(Request& request) {
  sockaddr_storage peer{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  // inet_pton gives 1 only for a valid IPv4 address; anything else is tried as IPv6. The family is
  // set along with it, since Allows is handed only the generic sockaddr_storage.
  if (::inet_pton(AF_INET, request.Peer().c_str(), &v4->sin_addr) == 1) {
    peer.ss_family = AF_INET;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    peer.ss_family = AF_INET6;
    ::inet_pton(AF_INET6, request.Peer().c_str(), &v6->sin6_addr);
  }
  if (!config_.allow.Allows(peer)) {
    request.Fail({403, "not-allowed", "this address is not in the gateway's allow-list"});
    return false;
  }
  // A page on another site must not reach us through a name it controls.
  const std::string host = request.Header("Host");
  // A request without Host, which HTTP/1.0 allows, skips this check; browsers send one.
  if (!host.empty()) {
    const std::string name = HostName(host);
    const bool wildcard = config_.listenHost == "0.0.0.0" || config_.listenHost == "::";
    const bool known = name == Lower(config_.listenHost) || (wildcard && IsAddressLiteral(name)) ||
                       std::find(config_.names.begin(), config_.names.end(), name) != config_.names.end();
    if (!known) {
      request.Fail({403, "unknown-host", "Host '" + host + "' is not this gateway's (add it with --http-host)"});
      return false;
    }
  }
  // Paths are compared undecoded, so one with an escape could not match and is refused. "/." stops
  // "/../" and dot files but lets "openapi.json" through. The leading slash is what Segments
  // relies on.
  if (request.path.find('%') != std::string::npos || request.path.find("/.") != std::string::npos ||
      request.path.empty() || request.path[0] != '/') {
    request.Fail({404, "not-found", "no such path"});
    return false;
  }
  request.segments = Segments(request.path);
  return true;
}

// State-changing requests: the token, the origin and the content type.
bool HttpServer::AdmitWrite(Request& request) {
  // Three cases: a configured token is always asked for, loopback without one takes writes, and
  // off loopback without one every write is refused. All this comes before the body is read.
  if (!loopback_ && token_.empty()) {
    request.Fail({403, "read-only", "the API is read-only here: the gateway listens off loopback without --http-token-file"});
    return false;
  }
  if (!token_.empty()) {
    const std::string given = request.Header("Authorization");
    // "bearer " is seven characters, and the scheme counts in any case. SameToken is reached only
    // when bearer is true, so given has at least seven characters and substr(7) cannot throw.
    const bool bearer = Lower(given.substr(0, 7)) == "bearer ";
    if (!bearer || !SameToken(given.substr(7), token_)) {
      Log("http: refused " + request.method + " " + request.path + " from " + request.Peer() +
          (bearer ? ": wrong token" : ": no token"));
      request.Fail({401, "token-needed", "writes need Authorization: Bearer and the gateway's token"});
      return false;
    }
  }
  // The origin's host must be the one asked for; its scheme may differ
  // behind a proxy that ends TLS.
  const std::string origin = request.Header("Origin");
  const size_t authority = origin.find("://");
  if (!origin.empty() &&
      (authority == std::string::npos || Lower(origin.substr(authority + 3)) != Lower(request.Header("Host")))) {
    request.Fail({403, "foreign-origin", "Origin '" + origin + "' is not this gateway's"});
    return false;
  }
  // "application/json; charset=utf-8" is cut at the semicolon. The type is asked for even without
  // a body: a browser cannot send it to another site from a plain form, only after a preflight
  // request.
  std::string type = Lower(request.Header("Content-Type"));
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type != "application/json") {
    request.Fail({415, "not-json", "a request that changes something needs Content-Type: application/json"});
    return false;
  }
  return ReadBody(request);
}

// The body as JSON into request.body; an empty body is null.
bool HttpServer::ReadBody(Request& request) {
  const long long length = request.info->content_length;
  // Refuses a declared length before reading any of it. A chunked body declares none, so the loop
  // below counts as well.
  if (length > kMaxBodyBytes) {
    request.Fail({413, "too-large", "a body is at most " + std::to_string(kMaxBodyBytes) + " bytes"});
    return false;
  }
  std::string text;
  char buffer[1024];
  for (;;) {
    int got = mg_read(request.conn, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Tested after each piece, so the text never grows beyond 4096 + 1024 bytes.
    if (static_cast<long long>(text.size()) > kMaxBodyBytes) {
      request.Fail({413, "too-large", "a body is at most " + std::to_string(kMaxBodyBytes) + " bytes"});
      return false;
    }
  }
  if (text.empty()) {
    request.body = nullptr;
    return true;
  }
  // With exceptions off, bad input gives a discarded value; a throw would have to pass through
  // civetweb's C code.
  request.body = json::parse(text, nullptr, false);
  if (request.body.is_discarded()) {
    request.Fail({400, "bad-json", "the body is not JSON"});
    return false;
  }
  return true;
}

// The order matters: each branch answers and returns, and narrower paths come before the catch-all
// 404s. Handlers return nothing, which lets "return refuse(...)" answer and leave in one step.
void HttpServer::Route(Request& request) {
  const auto& s = request.segments;
  const std::string& method = request.method;
  // Each path and the methods it takes; the handler runs once both match.
  struct Match {
    bool path;
    const char* methods;
  };
  // HEAD is taken wherever GET is and runs the same handler; Reply leaves out the body.
  auto methodIs = [&](const char* wanted) { return method == wanted || (method == "HEAD" && std::strcmp(wanted, "GET") == 0); };
  auto refuse = [&](const char* allowed) {
    request.Fail({405, "method", method + " is not taken here; " + allowed + " is"}, {{"Allow", allowed}});
  };
  auto api = [&](std::initializer_list<const char*> pattern) { return s.size() >= 2 && s[0] == "api" && s[1] == "v1" && Matches(s, pattern); };

  if (s.size() == 1 && (s[0] == "metrics" || s[0] == "healthz")) {
    if (!methodIs("GET")) return refuse("GET");
    return s[0] == "metrics" ? Metrics(request) : Health(request);
  }
  if (api({"api", "v1", "openapi.json"})) {
    if (!methodIs("GET")) return refuse("GET");
    return request.Json(200, OpenApiDocument());
  }
  if (api({"api", "v1", "events"})) {
    if (!methodIs("GET")) return refuse("GET");
    return Events(request);
  }
  if (api({"api", "v1", "lines"})) {
    if (!methodIs("GET")) return refuse("GET");
    return GetLines(request);
  }
  if (s.size() >= 4 && s[0] == "api" && s[1] == "v1" && s[2] == "lines") {
    // On null FindLine has already sent the 404, so there is nothing left to answer.
    const HttpLine* line = FindLine(request, s[3]);
    if (!line) return;
    if (s.size() == 4) {
      if (!methodIs("GET")) return refuse("GET");
      return request.Json(200, LineJson(*line));
    }
    if (api({"api", "v1", "lines", "#", "modules"})) {
      if (!methodIs("GET")) return refuse("GET");
      return GetModules(request, *line);
    }
    if (s.size() >= 6 && s[4] == "modules") {
      // False means that the refusal is already sent. The method and the line's read-only setting
      // are checked first, so a read-only line says so whether or not the token is right.
      auto write = [&](const char* allowed) {
        if (method != allowed) {
          refuse(allowed);
          return false;
        }
        if (line->config.readOnly) {
          request.Fail({403, "read-only", "line " + std::to_string(line->number) + " is read-only"});
          return false;
        }
        return AdmitWrite(request);
      };
      int module = 0;
      if (api({"api", "v1", "lines", "#", "modules", "#"})) {
        if (method == "PATCH") {
          // The token is checked before the module is looked up, so a client without it cannot
          // learn from a PATCH which modules exist.
          if (write("PATCH") && FindModule(request, *line, s[5], module)) PatchModule(request, *line, module);
          return;
        }
        if (!methodIs("GET")) return refuse("GET, PATCH");
        if (FindModule(request, *line, s[5], module)) GetModule(request, *line, module);
        return;
      }
      // The patterns have eight and nine segments, so at most one matches, and in both s[7] is a
      // number.
      const bool channel = api({"api", "v1", "lines", "#", "modules", "#", "channels", "#"});
      const bool strobe = api({"api", "v1", "lines", "#", "modules", "#", "channels", "#", "strobe"});
      if (channel || strobe) {
        if (!write(channel ? "PATCH" : "POST") || !FindModule(request, *line, s[5], module)) return;
        int ch = std::stoi(s[7]);
        // "#" lets through up to 999, so the range is checked here: channel 4 is a 404.
        if (ch > 3) return request.Fail({404, "not-found", "a module has channels 0 to 3, not " + s[7]});
        return channel ? PatchChannel(request, *line, module, ch) : Strobe(request, *line, module, ch);
      }
      // The table supplies path and method, so a new entry needs no branch here. A path that fits
      // no entry falls through to the 404 below.
      for (const MaintenanceWrite& what : MaintenanceWrites()) {
        if (!api({"api", "v1", "lines", "#", "modules", "#", what.path})) continue;
        if (write(what.method) && FindModule(request, *line, s[5], module)) Maintain(request, *line, module, what);
        return;
      }
    }
    return request.Fail({404, "not-found", "no such path: " + request.path});
  }
  // Stops every other path under "/api" before the panel's files are searched, so a mistyped API
  // path gets a JSON problem.
  if (s.size() >= 1 && s[0] == "api") return request.Fail({404, "not-found", "no such path: " + request.path});
  if (const web::Asset* asset = web::FindAsset(request.path)) {
    if (!methodIs("GET")) return refuse("GET");
    const std::string body(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    // The content type is copied to get a terminating null, and the temporary lasts until Reply
    // returns. The policy has browsers load only from this gateway and refuse to show the panel in
    // a frame.
    return request.Reply(200, std::string(asset->content_type).c_str(), body,
                         {{"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}});
  }
  request.Fail({404, "not-found", "no such path: " + request.path});
}

// Lines count from 1 in URLs and from 0 in lines_: "1" is lines_[0], and "0" or "abc" is a 404.
// The pointer stays good because nothing here changes lines_ after construction.
const HttpLine* HttpServer::FindLine(Request& request, const std::string& number) {
  if (IsNumber(number)) {
    int n = std::stoi(number);
    if (n >= 1 && n <= static_cast<int>(lines_.size())) return &lines_[static_cast<size_t>(n - 1)];
  }
  request.Fail({404, "not-found", "no line " + number + " (lines are 1 to " + std::to_string(lines_.size()) + ")"});
  return nullptr;
}

bool HttpServer::FindModule(Request& request, const HttpLine& line, const std::string& id, int& module) {
  // Set even when the result is false; callers may use it only after true.
  module = IsNumber(id) ? std::stoi(id) : 0;
  // The image comes first and the state second: a module missing while the line starts gives 503
  // and a retry, and 404 only once the line is serving. A hit says nothing about the state, so the
  // handlers check that again.
  if (corvane::is_module_id(module) && line.line.image().Has(module)) return true;
  if (!Servable(request, line)) return false;  // the scan may not have found it yet
  request.Fail({404, "not-found", "line " + std::to_string(line.number) + " serves no module " + id});
  return false;
}

// A line that is starting or lost answers at once, and says when to ask again.
bool HttpServer::Servable(Request& request, const HttpLine& line) {
  // Read once, so that the test and the message speak of the same state even if it changes
  // meanwhile.
  const std::string state = LineState(line.line);
  if (state == "serving") return true;
  request.Fail({503, "line-" + state, "line " + std::to_string(line.number) + " is " + state, kStartingRetryS});
  return false;
}

void HttpServer::GetLines(Request& request) {
  json lines = json::array();
  // Lines are listed whatever their state, with no Servable check, so a client can see which are
  // down.
  for (const HttpLine& line : lines_) lines.push_back(LineJson(line));
  request.Json(200, lines);
}

void HttpServer::GetModules(Request& request, const HttpLine& line) {
  if (!Servable(request, line)) return;
  json modules = json::array();
  // Each module is taken on its own, so the list need not show all modules at one moment.
  for (int id : line.line.image().Modules()) modules.push_back(ModuleJson(line.number, id, line.line.image().Take(id)));
  request.Json(200, modules);
}

void HttpServer::GetModule(Request& request, const HttpLine& line, int module) {
  if (!Servable(request, line)) return;
  request.Json(200, ModuleJson(line.number, module, line.line.image().Take(module)));
}

// All writes to a line pass here. The state is checked because FindModule also accepts a module of
// a line that is lost. On false the problem has been sent and the caller just returns.
bool HttpServer::Send(Request& request, const HttpLine& line, int module, const std::vector<LineWrite>& writes) {
  if (!Servable(request, line)) return false;
  WriteResult result = line.line.Write(module, writes, -1);
  if (result == WriteResult::kOk) return true;
  request.Fail(ProblemFor(result));
  return false;
}

void HttpServer::PatchChannel(Request& request, const HttpLine& line, int module, int channel) {
  const json& body = request.body;
  std::vector<ChannelValues> values(1);
  if (auto problem = ParseChannel(body, "", values[0])) return request.Fail(*problem);
  // One value starting at the given channel; PatchModule passes four starting at 0. The reply
  // comes from the image after the write, not from the request's body.
  if (Send(request, line, module, ChannelWrites(values, channel)))
    request.Json(200, ChannelJson(line.line.image().Take(module), channel));
}

void HttpServer::PatchModule(Request& request, const HttpLine& line, int module) {
  const json& body = request.body;
  // The body must be exactly this one field, so a misspelt or extra one is refused instead of
  // ignored.
  if (!body.is_object() || body.size() != 1 || !body.contains("channels"))
    return request.Fail({400, "unknown-field", "the body is {\"channels\": [four channel objects]}"});
  const json& channels = body["channels"];
  if (!channels.is_array() || channels.size() != 4)
    return request.Fail({422, "out-of-range", "channels takes four channel objects, CH0 to CH3"});
  std::vector<ChannelValues> values(4);
  // All four are parsed before anything is sent: a mistake in the fourth channel leaves the first
  // three unwritten.
  for (size_t c = 0; c < 4; ++c)
    if (auto problem = ParseChannel(channels[c], "channels[" + std::to_string(c) + "]", values[c]))
      return request.Fail(*problem);
  if (Send(request, line, module, ChannelWrites(values, 0)))
    request.Json(200, ModuleJson(line.number, module, line.line.image().Take(module)));
}

void HttpServer::Strobe(Request& request, const HttpLine& line, int module, int channel) {
  const json& body = request.body;
  // No body and {} are both taken; anything else is refused before the line is touched.
  if (!body.is_null() && !(body.is_object() && body.empty()))
    return request.Fail({400, "unknown-field", "a strobe pulse takes no body"});
  const Value& onOff = *FindValue("switch");
  if (Send(request, line, module, {LineWrite{&onOff, channel, 1, {onOff.max}}}))
    request.Json(200, ChannelJson(line.line.image().Take(module), channel));
}

void HttpServer::Maintain(Request& request, const HttpLine& line, int module, const MaintenanceWrite& what) {
  const Value& value = *FindValue(what.valueName);
  // Comes on top of the token and read-only checks, which Route has already made, and is set per
  // line.
  if (!line.config.allowMaintenance)
    return request.Fail({403, "maintenance", std::string(what.path) + " needs --allow-maintenance on line " + std::to_string(line.number)});
  const json& body = request.body;
  int number = value.max;  // a trigger is sent by writing its value
  if (what.bodyField) {
    if (!body.is_object() || body.size() != 1 || !body.contains(what.bodyField))
      return request.Fail({400, "unknown-field", std::string("the body is {\"") + what.bodyField + "\": N}"});
    const json& given = body[what.bodyField];
    const std::string range = std::string(what.bodyField) + " takes a whole number from " + std::to_string(value.min) +
                              " to " + std::to_string(value.max);
    // The type is tested first because get throws on a string; 1.0 is no integer and is refused
    // too. The range is compared as long long: narrowed to int first, 4294967297 would become 1
    // and could pass.
    if (!given.is_number_integer() || given.get<long long>() < value.min || given.get<long long>() > value.max)
      return request.Fail({422, "out-of-range", range});
    number = given.get<int>();
  } else if (!body.is_null() && !(body.is_object() && body.empty())) {
    return request.Fail({400, "unknown-field", std::string(what.path) + " takes no body"});
  }
  if (!Send(request, line, module, {LineWrite{&value, 0, 1, {number}}})) return;
  // After a renumbering the module answers under its new number: moving 5 to 9 replies with module
  // 9.
  const int now = value.effect == Effect::kRenumber ? number : module;
  request.Json(200, ModuleJson(line.number, now, line.line.image().Take(now)));
}

void HttpServer::Events(Request& request) {
  // Counting before comparing keeps two requests from both taking the last place. With a limit of
  // 32, the 33rd gets 32 back, takes its count off again and is refused.
  if (streams_.fetch_add(1) >= config_.maxStreams) {
    streams_--;
    return request.Fail({503, "streams", "already " + std::to_string(config_.maxStreams) + " event streams", 5});
  }
  // Set by hand because a stream does not go through Reply; left at 0, Handle would report 500.
  request.status = 200;
  mg_response_header_start(request.conn, 200);
  mg_response_header_add(request.conn, "Content-Type", "text/event-stream", -1);
  mg_response_header_add(request.conn, "Cache-Control", "no-store", -1);
  mg_response_header_add(request.conn, "X-Accel-Buffering", "no", -1);  // a proxy passes events at once
  mg_response_header_send(request.conn);

  auto send = [&](const char* event, const json& data) {
    // A blank line ends an event, and dump() without indentation stays on one line, so the data
    // cannot break the frame.
    std::string text = std::string("event: ") + event + "\ndata: " + data.dump() + "\n\n";
    return mg_write(request.conn, text.data(), text.size()) > 0;
  };
  // What this stream has shown: each line's state, each module's values.
  std::vector<std::string> states(lines_.size());
  // Indexed by module number, hence the one extra place.
  std::vector<std::array<Image::Snapshot, CORVANE_LAST_MODULE_ID + 1>> shown(lines_.size());
  auto lastWrite = std::chrono::steady_clock::now();
  // A line that starts with a colon is a comment that clients skip. The lengths here and at the
  // keep-alive are counted by hand and must change with the text.
  bool open = mg_write(request.conn, ": corvane-gateway events\n\n", 26) > 0;
  while (open && !stopping_) {
    for (size_t l = 0; l < lines_.size() && open; ++l) {
      const HttpLine& line = lines_[l];
      if (std::string state = LineState(line.line); state != states[l]) {
        states[l] = state;
        open = send("line", LineJson(line));
        lastWrite = std::chrono::steady_clock::now();
      }
      for (int id : line.line.image().Modules()) {
        // Taken once, so the values compared, remembered and sent are the same. The comparison is
        // with what was last sent; a change undone between two looks is not shown.
        Image::Snapshot now = line.line.image().Take(id);
        if (!open || SameState(now, shown[l][static_cast<size_t>(id)])) continue;
        shown[l][static_cast<size_t>(id)] = now;
        open = send("module", ModuleJson(line.number, id, now));
        lastWrite = std::chrono::steady_clock::now();
      }
    }
    if (open && std::chrono::steady_clock::now() - lastWrite >= kStreamComment) {
      open = mg_write(request.conn, ": keep-alive\n\n", 14) > 0;
      lastWrite = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(kStreamCheck);
  }
  // Pairs with the fetch_add above; the loop has no other way out, so the place is given back
  // whether the client left or the gateway stops.
  streams_--;
}

void HttpServer::Metrics(Request& request) {
  std::vector<uint64_t> answered(answered_.size());
  // The index is the status, so answered[404] counts the 404s. Each counter is read by itself
  // while workers go on counting.
  for (size_t i = 0; i < answered.size(); ++i) answered[i] = answered_[i].load();
  request.Reply(200, "text/plain; version=0.0.4; charset=utf-8", MetricsText(lines_, answered));
}

// One line that is not serving makes the whole answer 503, so a monitor can go by the status
// alone; the body tells which line it is. With no lines at all the answer is 200.
void HttpServer::Health(Request& request) {
  json lines = json::array();
  bool all = true;
  for (const HttpLine& line : lines_) {
    std::string state = LineState(line.line);
    all = all && state == "serving";
    lines.push_back({{"line", line.number}, {"state", state}});
  }
  const json body = {{"status", all ? "ok" : "degraded"}, {"lines", lines}};
  if (all) return request.Json(200, body);
  request.Reply(503, "application/json", body.dump(), {{"Retry-After", std::to_string(kStartingRetryS)}});
}

}  // namespace corvane::gateway
