// How the data service treats connections: idle keep-alive clients, half-sent requests,
// several requests on one connection. A raw TLS client shows what libcurl would hide.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/shadeview-service/data_service.h"
#include "tests/service/service_test_util.h"

namespace {
namespace fs = std::filesystem;
using sv::service::DataService;
using sv::service::Options;
using sv::test::Fetch;
using sv::test::https_get;
using sv::test::TempDir;

// One TLS connection to the service that writes and reads exactly what a test says.
class RawTls {
 public:
  // `receive_buffer`: a small one makes a client that stops reading hold up the sender soon.
  RawTls(int port, const std::string& ca_file, int receive_buffer = 0) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval tv{20, 0};  // a hang fails the test instead of stalling it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~RawTls() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    size_t written = 0;
    return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size();
  }
  // Reads until `want` bytes have come or the service closes; the bytes read.
  std::string read(size_t want = SIZE_MAX) {
    std::string out;
    char buf[16384];
    while (out.size() < want) {
      size_t got = 0;
      if (SSL_read_ex(ssl_, buf, std::min(sizeof buf, want - out.size()), &got) != 1) {
        closed_ = true;
        break;
      }
      out.append(buf, got);
    }
    return out;
  }
  bool closed() const { return closed_; }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// libcurl handles that keep their connection open after one request, as the app's pool does.
struct KeptConnections {
  std::vector<CURL*> handles;
  ~KeptConnections() {
    for (CURL* h : handles) curl_easy_cleanup(h);
  }
  static size_t discard(char*, size_t s, size_t n, void*) { return s * n; }
  CURLcode open_one(const std::string& url, const std::string& ca) {
    CURL* h = curl_easy_init();
    handles.push_back(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    return curl_easy_perform(h);
  }
};

class ConnectionTest : public ::testing::Test {
 protected:
  void start(Options o) {
    sample_ = sv::test::make_sample_root(tmp_ / "root");
    o.root = tmp_ / "root";
    o.tls_dir = tmp_ / "tls";
    service_ = std::make_unique<DataService>(o);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;
  }
  std::string url(const std::string& path) const { return service_->base_url() + path; }

  TempDir tmp_;
  sv::test::SampleRoot sample_;
  std::unique_ptr<DataService> service_;
};

TEST_F(ConnectionTest, IdleKeepAliveConnectionsDoNotStarveANewClient) {
  // Far more idle connections than workers (and than the 64 threads a connection each
  // used to cost): every one is answered, and so is a client that comes after them all.
  Options o;
  o.threads = 4;
  o.keep_alive_seconds = 120;
  start(o);
  KeptConnections kept;
  for (int i = 0; i < 80; ++i) {
    CURLcode code = kept.open_one(url("v7/"), service_->ca_file());
    ASSERT_EQ(code, CURLE_OK) << "idle connection " << i << ": " << curl_easy_strerror(code);
  }
  Fetch late = https_get(url("v7/data/shop/Android/awning.glb"), service_->ca_file());
  ASSERT_TRUE(late.ok()) << late.error;
  EXPECT_EQ(late.status, 200);
  EXPECT_TRUE(late.body == sample_.bundle);
  // The idle connections were kept, not dropped to make room: each answers again on its own.
  for (CURL* h : kept.handles) {
    ASSERT_EQ(curl_easy_perform(h), CURLE_OK);
    long new_connections = -1;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &new_connections);
    EXPECT_EQ(new_connections, 0);
  }
}

TEST_F(ConnectionTest, AHalfSentRequestIsCutOffAndHoldsNoWorker) {
  Options o;
  o.threads = 1;
  o.read_timeout_seconds = 1;
  start(o);
  RawTls trickler(service_->port(), service_->ca_file());
  ASSERT_TRUE(trickler.connected());
  ASSERT_TRUE(trickler.send("GET /v7/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"));  // never ends
  // The one worker is free for others while the request hangs half-sent.
  Fetch other = https_get(url("v7/"), service_->ca_file());
  ASSERT_TRUE(other.ok()) << other.error;
  EXPECT_EQ(other.body, sample_.version_json);
  // Then its time runs out and the service closes it without an answer.
  EXPECT_EQ(trickler.read(), "");
  EXPECT_TRUE(trickler.closed());
}

// Readers that take a large answer slowly (or stop taking it) hold no worker while they
// cannot take more: with far more of them than workers, a new client is answered at once,
// not after their write waits run out.
TEST_F(ConnectionTest, SlowReadersOfLargeAnswersHoldNoWorker) {
  Options o;
  o.threads = 4;
  o.write_timeout_seconds = 30;
  start(o);
  sv::test::write_file(tmp_ / "root/v7/data/shop/Android/big.bin", sv::test::binary_bytes(8 << 20));
  std::vector<std::unique_ptr<RawTls>> readers;
  for (int i = 0; i < 60; ++i) {
    readers.push_back(std::make_unique<RawTls>(service_->port(), service_->ca_file(), 4096));
    ASSERT_TRUE(readers.back()->connected()) << i;
    ASSERT_TRUE(readers.back()->send("GET /v7/data/shop/Android/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    readers.back()->read(1000);  // it has begun, then it reads no more
  }
  const auto t0 = std::chrono::steady_clock::now();
  Fetch late = https_get(url("v7/"), service_->ca_file());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(late.ok()) << late.error;
  EXPECT_EQ(late.body, sample_.version_json);
  // Well inside the readers' 30 s write wait (measured here: a few milliseconds).
  EXPECT_LT(took, 2.0);
}

// A reader that takes an answer at a trickle is cut off once the answer's grace time is over.
TEST_F(ConnectionTest, AnAnswerReadAtATrickleIsCutOffAfterItsGrace) {
  Options o;
  o.threads = 2;
  // The kernel takes a few megabytes into its buffers at once, so the pace asked for here is
  // set above what those alone make up for.
  o.min_answer_bytes_per_second = 4 << 20;
  o.answer_grace_seconds = 1;
  o.write_timeout_seconds = 30;  // the pace, not the write wait, must end it
  start(o);
  sv::test::write_file(tmp_ / "root/v7/data/shop/Android/big.bin", sv::test::binary_bytes(8 << 20));
  RawTls slow(service_->port(), service_->ca_file(), 4096);
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.send("GET /v7/data/shop/Android/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
  size_t got = 0;
  for (int i = 0; i < 80 && !slow.closed(); ++i) {
    got += slow.read(4096).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(slow.closed());
  EXPECT_LT(got, size_t{8} << 20);
}

TEST_F(ConnectionTest, RequestsOnOneConnectionAreAnsweredInOrder) {
  start(Options{});
  RawTls c(service_->port(), service_->ca_file());
  ASSERT_TRUE(c.connected());
  // Two requests in one write (pipelined), then one asking to close.
  ASSERT_TRUE(c.send("GET /v7/ HTTP/1.1\r\nHost: x\r\n\r\n"
                     "HEAD /v7/data/shop/Android/Android HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(c.send("GET /v7/data/nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string all = c.read();
  EXPECT_TRUE(c.closed());
  const size_t first = all.find("HTTP/1.1 200 OK\r\n");
  const size_t second = all.find("HTTP/1.1 200 OK\r\n", first + 1);
  const size_t third = all.find("HTTP/1.1 404 Not Found\r\n");
  ASSERT_NE(first, std::string::npos) << all;
  ASSERT_NE(second, std::string::npos) << all;
  ASSERT_NE(third, std::string::npos) << all;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The version answer's body sits between the first and second answers; HEAD sends none.
  EXPECT_NE(all.substr(first, second - first).find(sample_.version_json), std::string::npos);
  const std::string head = all.substr(second, third - second);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(sample_.manifest_json.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(head.find("bundles"), std::string::npos);
  EXPECT_NE(all.find("Connection: close\r\n", third), std::string::npos);
}

TEST_F(ConnectionTest, MalformedAndOversizedRequestsGetAnAnswerAndAClose) {
  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /v7/ HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"GET /v7/ HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /v7/ HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      // A body is never read: answered, then closed, so its bytes are not taken as a request.
      {"POST /v7/ HTTP/1.1\r\nContent-Length: 5\r\n\r\nGET /", "HTTP/1.1 405 Method Not Allowed"},
  };
  start(Options{});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.request.substr(0, 40));
    RawTls c(service_->port(), service_->ca_file());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(k.request));
    const std::string answer = c.read();
    EXPECT_EQ(answer.substr(0, k.status_line.size()), k.status_line);
    EXPECT_TRUE(c.closed());
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  }
}

}  // namespace
