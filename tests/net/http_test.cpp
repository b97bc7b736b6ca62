// HttpStream / HttpRequest against a real HTTPS server on loopback.
#include "engine/net/http.h"
#include "engine/net/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/thread.h"
#include "tests/net/test_server.h"

namespace {

using namespace sv::net;
using svtest::pump_until;

// One HTTPS server for the suite. Callbacks are delivered by polling, so a test starts a transfer
// and then pumps until its Record is done, without needing a lock.
class NetHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new svtest::TestPki;
    server_ = new svtest::HttpsServer(*pki_);
  }
  static void TearDownTestSuite() {
    // Ends the network side before the server and the certificates go away, so no transfer is left
    // talking to a deleted server.
    shutdown();
    delete server_;
    delete pki_;
  }
  // The server's certificate is signed by the test's own CA, so requests that name no CA need this
  // bundle to succeed. TearDown clears it for whatever runs next.
  void SetUp() override { set_ca_bundle(pki_->ca_file.string()); }
  void TearDown() override { set_ca_bundle(""); }

  static std::string url(const std::string& path) { return server_->url(path); }

  static svtest::TestPki* pki_;
  static svtest::HttpsServer* server_;
};
svtest::TestPki* NetHttp::pki_ = nullptr;
svtest::HttpsServer* NetHttp::server_ = nullptr;

// What a transfer reported, in order, and on which thread.
struct Record {
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::string data;
  std::optional<sv::Result<Response>> outcome;
  int completions = 0;
  // Counts progress reports that arrive after the completion; it has to stay 0, because the
  // completion is the last word of a transfer.
  int progress_after_completion = 0;
  bool foreign_thread = false;
  // The thread that built the Record, which is also the one that polls in these tests.
  std::thread::id caller = std::this_thread::get_id();

  // Setting on_data changes where the body goes: it then arrives in chunks and the response's own
  // body stays empty. That is why it is set only on request, and otherwise the body is read from
  // the outcome.
  HttpStream::Callbacks callbacks(bool with_data = false) {
    HttpStream::Callbacks c;
    c.on_progress = [this](std::int64_t r, std::int64_t t) {
      note_thread();
      if (completions) ++progress_after_completion;
      progress.emplace_back(r, t);
    };
    if (with_data)
      c.on_data = [this](std::string_view chunk) {
        note_thread();
        data.append(chunk);
      };
    c.on_complete = completion();
    return c;
  }
  // Captures this, so the Record must stay in place until the completion has run or the transfer
  // is dropped.
  CompletionFn completion() {
    return [this](sv::Result<Response> r) {
      note_thread();
      ++completions;
      outcome.emplace(std::move(r));
    };
  }
  // Goes from false to true and not back, so one callback on a wrong thread is enough to fail the
  // check at the end.
  void note_thread() {
    if (std::this_thread::get_id() != caller) foreign_thread = true;
  }
  bool done() const { return completions > 0; }
};

TEST_F(NetHttp, StreamReportsProgressThenCompletionOnThePollingThread) {
  const std::size_t size = 300000;
  Record rec;
  HttpStream s = HttpStream::get(url("/data?size=" + std::to_string(size)), rec.callbacks());
  // A handle is active from the start of the transfer, before anything has been polled, and stops
  // being so once the completion is delivered.
  EXPECT_TRUE(s.active());
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));

  EXPECT_FALSE(rec.foreign_thread);
  EXPECT_EQ(rec.completions, 1);
  EXPECT_EQ(rec.progress_after_completion, 0);
  ASSERT_FALSE(rec.progress.empty());
  // The total is known from the first report on, and the received count may repeat but not fall.
  for (std::size_t i = 0; i < rec.progress.size(); ++i) {
    EXPECT_EQ(rec.progress[i].second, static_cast<std::int64_t>(size));
    if (i) {
      EXPECT_GE(rec.progress[i].first, rec.progress[i - 1].first);
    }
  }
  EXPECT_EQ(rec.progress.back().first, static_cast<std::int64_t>(size));
  ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
  EXPECT_EQ((*rec.outcome)->status, 200);
  EXPECT_EQ((*rec.outcome)->body, svtest::pattern(size));
  EXPECT_FALSE(s.active());
}

TEST_F(NetHttp, StreamHandsOverTheBodyInChunksWhenAskedTo) {
  const std::size_t size = 200000;
  Record rec;
  // The chunks joined in order must give the same bytes as a body collected in one piece.
  HttpStream s = HttpStream::get(url("/data?size=" + std::to_string(size)), rec.callbacks(true));
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
  EXPECT_EQ(rec.data, svtest::pattern(size));
  EXPECT_TRUE((*rec.outcome)->body.empty());
  EXPECT_FALSE(rec.foreign_thread);
}

TEST_F(NetHttp, HandlePollDeliversOnlyItsOwnTransfer) {
  Record a, b;
  HttpRequest ra = HttpRequest::get(url("/data?size=10"), a.completion());
  HttpRequest rb = HttpRequest::get(url("/data?size=10"), b.completion());
  // Only a's own poll: b's answer may have arrived but must wait for poll_all.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls through the one handle instead of pump_until, which would deliver b's completion as
  // well. The deadline of 20 seconds turns a lost answer into a failure instead of a hang.
  while (!a.done() && std::chrono::steady_clock::now() < end) {
    ra.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(a.done());
  EXPECT_FALSE(b.done());
  // Still active, even if the answer is already in, because its completion hasn't been delivered.
  EXPECT_TRUE(rb.active());
  ASSERT_TRUE(pump_until([&] { return b.done(); }));
  EXPECT_TRUE(b.outcome->ok());
}

TEST_F(NetHttp, PostSendsHeadersAndTheJsonBody) {
  // The empty body is the edge case: it must still go out as a POST with the JSON content type.
  // The other body carries non-ASCII letters, which must come back unchanged.
  for (std::string json : {std::string(R"({"width":120,"name":"árnyékoló"})"), std::string()}) {
    SCOPED_TRACE("body: " + json);
    Record rec;
    HttpRequest r = HttpRequest::post_json(url("/echo"), json, rec.completion(), {{"X-Token", "abc 123"}});
    ASSERT_TRUE(pump_until([&] { return rec.done(); }));
    ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
    // The first star opens the optional, the second the Result; both were checked by the
    // assertions above.
    const Response& resp = **rec.outcome;
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, json);
    // header() gives a pointer that is null for a missing name, so this must stop the test before
    // the lines below dereference it.
    ASSERT_NE(resp.header("x-echo-content-type"), nullptr);  // names match in any case
    EXPECT_EQ(*resp.header("X-Echo-Content-Type"), "application/json");
    EXPECT_EQ(*resp.header("X-Echo-Method"), "POST");
    EXPECT_EQ(*resp.header("X-Echo-Token"), "abc 123");
  }
}

TEST_F(NetHttp, GetSendsHeadersAndFollowsRedirects) {
  Record echo, moved;
  HttpRequest a = HttpRequest::get(url("/echo"), echo.completion(), {{"X-Token", "t1"}});
  HttpRequest b = HttpRequest::get(url("/redirect"), moved.completion());
  // Both transfers are in flight together, and one pump serves them until the slower one is done.
  ASSERT_TRUE(pump_until([&] { return echo.done() && moved.done(); }));
  ASSERT_TRUE(echo.outcome->ok()) << echo.outcome->error().message;
  EXPECT_EQ(*(*echo.outcome)->header("X-Echo-Token"), "t1");
  EXPECT_EQ(*(*echo.outcome)->header("X-Echo-Method"), "GET");
  ASSERT_TRUE(moved.outcome->ok()) << moved.outcome->error().message;
  EXPECT_EQ((*moved.outcome)->body, svtest::pattern(10));
  // The response carries the address the redirect led to, not the one that was asked for.
  EXPECT_EQ((*moved.outcome)->url, url("/data?size=10"));
}

TEST_F(NetHttp, ErrorStatusesAreErrorsCarryingTheStatus) {
  for (int status : {404, 500}) {
    for (bool stream : {true, false}) {
      SCOPED_TRACE(std::to_string(status) + (stream ? " stream" : " request"));
      const std::string u = url("/status/" + std::to_string(status));
      Record rec;
      // Both branches need one type, so each is converted to the common HttpHandle. The transfer
      // must live on in that handle after the temporary stream or request is gone.
      HttpHandle h = stream ? static_cast<HttpHandle>(HttpStream::get(u, rec.callbacks(true)))
                            : static_cast<HttpHandle>(HttpRequest::get(u, rec.completion()));
      ASSERT_TRUE(pump_until([&] { return rec.done(); }));
      ASSERT_FALSE(rec.outcome->ok());
      const sv::Error& e = rec.outcome->error();
      EXPECT_EQ(e.kind, sv::ErrorKind::http_status);
      // The number is kept as a field as well as in the text, so callers can branch on it without
      // parsing the message.
      EXPECT_EQ(e.status, status);
      EXPECT_NE(e.message.find(u), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(std::to_string(status)), std::string::npos) << e.message;
      EXPECT_TRUE(rec.data.empty());  // the error page is not passed on as data
    }
  }
}

TEST_F(NetHttp, NoServerListeningIsANetworkErrorNamingTheUrl) {
  // Written by hand because url() leads to the running server, while this needs a port on which
  // nobody listens.
  const std::string u = "https://127.0.0.1:" + std::to_string(svtest::unused_port()) + "/v7/";
  Record rec;
  HttpStream s = HttpStream::get(u, rec.callbacks());
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_FALSE(rec.outcome->ok());
  EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::network);
  EXPECT_NE(rec.outcome->error().message.find(u), std::string::npos) << rec.outcome->error().message;
  EXPECT_TRUE(rec.progress.empty());
}

TEST_F(NetHttp, CertificatesThatDoNotValidateAreRefused) {
  struct Case {
    const char* name;
    std::string url;
    std::string ca;  // per-request override
    // Process-wide bundle, used when the request names none. With both empty the system's store is
    // left, which doesn't know the test CA.
    std::string global_ca;
    sv::ErrorKind kind;
    std::string says;
  };
  const std::string port = std::to_string(server_->port());
  const std::string good = pki_->ca_file.string();
  const std::string other = pki_->other_ca_file.string();
  const std::string missing = (pki_->dir / "missing.pem").string();
  // The first case shows that the request's CA replaces the global one: the global one would
  // accept the server, yet the transfer fails. The host name case reaches the same server as
  // localhost, so the CA fits and just the name is wrong. A missing CA file is an io error naming
  // the file; it doesn't fall back to the good global bundle.
  const Case cases[] = {
      {"signed by another CA than the request's", url("/data"), other, good, sv::ErrorKind::network, "certificate"},
      {"signed by another CA than the global one", url("/data"), "", other, sv::ErrorKind::network, "certificate"},
      {"system store only", url("/data"), "", "", sv::ErrorKind::network, "certificate"},
      {"issued for another host name", "https://localhost:" + port + "/data", "", good,
       sv::ErrorKind::network, "localhost"},
      {"CA file missing", url("/data"), missing, good, sv::ErrorKind::io, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overrides what SetUp installed. Each case sets it anew, so none inherits the bundle of the
    // one before.
    set_ca_bundle(c.global_ca);
    HttpOptions o;
    o.ca_bundle = c.ca;
    Record rec;
    HttpStream s = HttpStream::get(c.url, rec.callbacks(), o);
    ASSERT_TRUE(pump_until([&] { return rec.done(); }));
    ASSERT_FALSE(rec.outcome->ok());
    const sv::Error& e = rec.outcome->error();
    EXPECT_EQ(e.kind, c.kind) << e.message;
    EXPECT_NE(e.message.find(c.url), std::string::npos) << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  }
}

TEST_F(NetHttp, TruncatedBodyIsAnError) {
  Record rec;
  // A body that breaks off must not pass as a short success: the outcome is a network error that
  // names the cause and the URL.
  HttpStream s = HttpStream::get(url("/truncated"), rec.callbacks());
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_FALSE(rec.outcome->ok());
  EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::network);
  EXPECT_NE(rec.outcome->error().message.find("truncated"), std::string::npos) << rec.outcome->error().message;
  EXPECT_NE(rec.outcome->error().message.find(url("/truncated")), std::string::npos);
}

TEST_F(NetHttp, TimeoutEndsATransferThatGetsNoAnswer) {
  svtest::SilentServer silent;
  const std::string u = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  HttpOptions o;
  // This limit belongs to the one request, through its options; the process-wide limits are left
  // as they are.
  o.timeout_seconds = 0.3;
  Record rec;
  HttpRequest r = HttpRequest::get(u, rec.completion(), {}, o);
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_FALSE(rec.outcome->ok());
  EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::network);
  EXPECT_NE(rec.outcome->error().message.find("timed out"), std::string::npos) << rec.outcome->error().message;
}

TEST_F(NetHttp, CancelledTransfersNeverReportAgain) {
  enum Way { destroy, cancel, reset_from_own_callback };
  for (Way way : {destroy, cancel, reset_from_own_callback}) {
    SCOPED_TRACE(way);
    // The counter belongs to the server, which all tests and rounds share, so the check below
    // compares against the value from before this transfer.
    const int ended_before = server_->holds_ended.load();
    Record rec;
    std::optional<HttpStream> s;
    HttpStream::Callbacks cb = rec.callbacks();
    // No mutex is needed, unlike with a file download: callbacks run on the polling thread, and s
    // is assigned before the first poll.
    if (way == reset_from_own_callback)
      cb.on_progress = [&, inner = cb.on_progress](std::int64_t r, std::int64_t t) {
        // Records the report first, so the pump below sees progress. After the assignment that
        // follows, the transfer whose callback this is has been dropped.
        inner(r, t);
        *s = HttpStream();  // drops the running transfer from inside its own callback
      };
    s = HttpStream::get(url("/hold"), cb);
    ASSERT_TRUE(pump_until([&] { return !rec.progress.empty(); }));
    // The third way needs no step here: the pump returned because a report was seen, and that same
    // callback has already dropped the transfer.
    if (way == destroy) s.reset();
    if (way == cancel) {
      s->cancel();
      EXPECT_FALSE(s->active());
    }
    // Taken after the stop, so any later report shows up as a difference.
    const std::size_t seen = rec.progress.size();
    // The server notices the client has gone; nothing more may be delivered meanwhile.
    ASSERT_TRUE(pump_until([&] { return server_->holds_ended.load() > ended_before; }));
    // Gives events that may still have been queued when the transfer ended a chance to come out;
    // they must be discarded.
    for (int i = 0; i < 20; ++i) poll_all();
    EXPECT_EQ(rec.progress.size(), seen);
    EXPECT_EQ(rec.completions, 0);
  }
}

TEST_F(NetHttp, RefusedRequestsReportFromPoll) {
  struct Case {
    Request request;
    const char* says;
  };
  // The method is left at its default, GET, and a GET with a body is refused, not sent without it.
  Request get_with_body;
  get_with_body.url = url("/echo");
  get_with_body.body = "x";
  Request bad_header;
  bad_header.url = url("/echo");
  // A line break inside a value would begin a header line of its own, so the request is refused
  // and the message names the header.
  bad_header.headers = {{"X-Token", "a\r\nInjected: 1"}};
  Request ftp;
  ftp.url = "ftp://127.0.0.1/file";
  const Case cases[] = {{get_with_body, "no body"}, {bad_header, "X-Token"}, {ftp, "ftp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Record rec;
    HttpRequest r = HttpRequest::send(c.request, rec.completion());
    // Keeps one rule for callers: the completion doesn't run inside the call that starts the
    // request, so the handle is assigned before any callback can use it.
    EXPECT_EQ(rec.completions, 0);  // not even a refusal is reported outside poll
    ASSERT_TRUE(pump_until([&] { return rec.done(); }));
    ASSERT_FALSE(rec.outcome->ok());
    EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::invalid);
    EXPECT_NE(rec.outcome->error().message.find(c.says), std::string::npos) << rec.outcome->error().message;
  }
}

// The process-wide limits apply to every transfer whose options leave them unset; restored
// after each test.
class NetLimits : public NetHttp {
 protected:
  void TearDown() override {
    // Limits are shared by the whole process; a short timeout left behind would make later tests
    // fail for no visible reason.
    set_limits(Limits{});
    NetHttp::TearDown();
  }
  static Record run(HttpRequest (*start)(Record&), double limit_seconds = 10) {
    Record rec;
    HttpRequest r = start(rec);
    EXPECT_TRUE(pump_until([&] { return rec.done(); },
                           std::chrono::milliseconds(static_cast<int>(limit_seconds * 1000))))
        << "no end within the test's guard";
    return rec;
  }
};

TEST_F(NetLimits, SilentAndTricklingServersEndWithTheLimitThatStoppedThem) {
  svtest::SilentServer silent;  // accepts TCP, never says a word of TLS
  const std::string silent_url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  struct Case {
    const char* name;
    std::string url;
    Limits limits;
  };
  // Only the connect limit is shortened. The server accepts the TCP connection, so the limit must
  // cover the TLS handshake too, or it would not end this transfer.
  Limits connect_only;
  connect_only.connect_timeout_seconds = 0.3;
  Limits idle_only;
  // 0 switches a limit off. With the connect and whole-request limits gone, the idle limit is the
  // one left to end the stalled body.
  idle_only.connect_timeout_seconds = 0;
  idle_only.idle_timeout_seconds = 1;
  idle_only.request_timeout_seconds = 0;
  Limits whole_only;
  // The idle limit is off, so the steady trickle has to be ended by the total time: 0.5 s leaves
  // room for about ten bytes at one per 50 ms.
  whole_only.idle_timeout_seconds = 0;
  whole_only.request_timeout_seconds = 0.5;
  const Case cases[] = {
      {"silent TLS server: the connect limit (handshake included)", silent_url, connect_only},
      {"stalled body: the idle limit", url("/stall"), idle_only},
      {"a byte every 50 ms: the whole-request limit", url("/trickle"), whole_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_limits(c.limits);
    const auto started = std::chrono::steady_clock::now();
    Record rec;
    HttpRequest r = HttpRequest::get(c.url, rec.completion());
    // The guard of 8 seconds only keeps a broken limit from hanging the test. The tighter bound is
    // the 5 seconds checked below, well above the longest limit set here, 1 second.
    ASSERT_TRUE(pump_until([&] { return rec.done(); }, std::chrono::seconds(8)));
    ASSERT_FALSE(rec.outcome->ok());
    EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::network);
    EXPECT_NE(rec.outcome->error().message.find("timed out"), std::string::npos) << rec.outcome->error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(NetLimits, DefaultsBoundEveryTransfer) {
  // Read from a default-built Limits, so this holds whatever other tests have set. A default of 0
  // would mean no limit.
  const Limits d;
  EXPECT_GT(d.connect_timeout_seconds, 0);
  EXPECT_GT(d.idle_timeout_seconds, 0);
  EXPECT_GT(d.request_timeout_seconds, 0);
  EXPECT_GT(d.max_body_bytes, 0);
  EXPECT_GT(d.max_file_bytes, 0);
  // Options may still lift a limit for one transfer (0 = none) or name their own.
  set_limits([] {
    Limits l;
    l.max_body_bytes = 100;
    return l;
  }());
  // Both ask for the same 1000 bytes under a global bound of 100. The first leaves its option
  // unset and fails; the second sets 0 and gets the whole body. Unset and 0 are therefore
  // different things in HttpOptions.
  Record bounded, lifted;
  HttpRequest a = HttpRequest::get(url("/data?size=1000"), bounded.completion());
  HttpOptions none;
  none.max_body_bytes = 0;
  HttpRequest b = HttpRequest::get(url("/data?size=1000"), lifted.completion(), {}, none);
  ASSERT_TRUE(pump_until([&] { return bounded.done() && lifted.done(); }));
  EXPECT_FALSE(bounded.outcome->ok());
  ASSERT_TRUE(lifted.outcome->ok()) << lifted.outcome->error().message;
  EXPECT_EQ(lifted.outcome->value().body.size(), 1000u);
}

TEST_F(NetLimits, BodiesLargerThanTheBoundFailWhetherAnnouncedOrNot) {
  // The first path announces its length, so it can be refused up front. A chunked answer carries
  // no length, so there the bytes have to be counted as they arrive.
  for (const char* path : {"/data?size=50000", "/chunked?size=50000"}) {
    SCOPED_TRACE(path);
    HttpOptions o;
    o.max_body_bytes = 10000;
    Record rec;
    HttpStream s = HttpStream::get(url(path), rec.callbacks(), o);
    ASSERT_TRUE(pump_until([&] { return rec.done(); }));
    ASSERT_FALSE(rec.outcome->ok());
    EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::invalid);
    EXPECT_NE(rec.outcome->error().message.find("larger than 10000 bytes"), std::string::npos)
        << rec.outcome->error().message;
    // No report may go past the bound, even though five times as many bytes were on offer.
    for (auto& [received, total] : rec.progress) EXPECT_LE(received, 10000);
  }
  // At the bound exactly is fine.
  HttpOptions o;
  // The bound is inclusive: 10000 bytes under a limit of 10000 pass, and they are sent chunked so
  // that the counting is what gets tested.
  o.max_body_bytes = 10000;
  Record rec;
  HttpStream s = HttpStream::get(url("/chunked?size=10000"), rec.callbacks(), o);
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
  EXPECT_EQ(rec.outcome->value().body, svtest::pattern(10000));
}

TEST_F(NetLimits, BodyToAFileOnTheNetworkThread) {
  const auto dir = pki_->dir / "save";
  std::filesystem::create_directories(dir);
  Request r;
  r.url = url("/chunked?size=70000");
  r.save_to = dir / "body";
  Record rec;
  HttpRequest h = HttpRequest::send(r, rec.completion());
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
  // With save_to set the body goes to the file and is not kept in memory as well.
  EXPECT_TRUE(rec.outcome->value().body.empty());
  std::ifstream in(r.save_to, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, svtest::pattern(70000));
  // A link planted where the file goes is refused, not followed.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  // The rest of the request is reused, so the link is the one difference from the transfer that
  // has just succeeded.
  r.save_to = dir / "link";
  Record linked;
  HttpRequest l = HttpRequest::send(r, linked.completion());
  ASSERT_TRUE(pump_until([&] { return linked.done(); }));
  ASSERT_FALSE(linked.outcome->ok());
  EXPECT_EQ(linked.outcome->error().kind, sv::ErrorKind::io);
  // The link points at a name that doesn't exist; had it been followed, the body would have
  // created that file.
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST_F(NetHttp, RedirectsLeadToHttpsOnly) {
  svtest::PlainServer plain;
  Record rec;
  // The HTTPS server answers with a redirect to the plain server given in the query, so the first
  // hop is valid and only the second is refused.
  HttpRequest r = HttpRequest::get(url("/redirect-to?url=" + plain.url("/manifest")), rec.completion());
  ASSERT_TRUE(pump_until([&] { return rec.done(); }));
  ASSERT_FALSE(rec.outcome->ok()) << "followed a redirect to plain http";
  EXPECT_NE(rec.outcome->error().message.find("refused redirect to " + plain.url("/manifest")), std::string::npos)
      << rec.outcome->error().message;
  // The error alone would not prove it: the count shows that no request reached the plain server
  // before the refusal.
  EXPECT_EQ(plain.hits.load(), 0);
  // The same redirect, by a download to a file.
  const auto target = pki_->dir / "redirected";
  FileDownload d = FileDownload::start(url("/redirect-to?url=" + plain.url("/x")), target, {},
                                       [&](sv::Result<DownloadInfo> result) {
                                         EXPECT_FALSE(result.ok());
                                       });
  // The completion runs on the download's worker, so the checks below have to wait for it.
  d.wait();
  EXPECT_EQ(plain.hits.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace

namespace {

// No thread for the network: the transfer fails from poll like any other, and the next one,
// with threads to be had again, goes through.
TEST_F(NetHttp, ANetworkThreadThatCannotStartFailsTheTransferInsteadOfThrowing) {
  // A network thread left running by an earlier test would serve the request without a new start,
  // and the failure set up next would not be met here.
  shutdown();  // the network thread starts again with the next transfer
  sv::fail_next_thread_starts(1);
  Record failed;
  HttpRequest r = HttpRequest::get(url("/data?size=10"), failed.completion());
  // The failure must come through polling like other errors, not as an exception from the call
  // above.
  ASSERT_TRUE(pump_until([&] { return failed.done(); }));
  ASSERT_FALSE(failed.outcome->ok());
  EXPECT_EQ(failed.outcome->error().kind, sv::ErrorKind::network);
  EXPECT_NE(failed.outcome->error().message.find("cannot start a thread"), std::string::npos)
      << failed.outcome->error().message;
  // The message names the address here too, though the request never got as far as the network.
  EXPECT_NE(failed.outcome->error().message.find("/data?size=10"), std::string::npos);

  Record ok;
  // The failed start must not stick: the next transfer has to try again and get its thread.
  HttpRequest again = HttpRequest::get(url("/data?size=10"), ok.completion());
  ASSERT_TRUE(pump_until([&] { return ok.done(); }));
  ASSERT_TRUE(ok.outcome->ok()) << ok.outcome->error().message;
  EXPECT_EQ((*ok.outcome)->body, svtest::pattern(10));
}

}  // namespace
