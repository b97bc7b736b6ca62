/*
 * Checks how ensure_local_ca creates, reuses and replaces the CA and server certificate files in a
 * folder. Tests work in a fresh temporary folder: they call it once, often change the files, the
 * wanted names or the clock, and call it again. File contents read before and after the second
 * call show what was kept and what was issued anew, while verify_server asks OpenSSL whether a
 * client would accept the result. A snapshot has to be taken before the next call, because that
 * call may rewrite the same paths.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "apps/shadeview-service/local_ca.h"
#include "engine/core/log.h"
#include "tests/service/service_test_util.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sv::service::ensure_local_ca;
using sv::service::TlsFiles;
using sv::test::read_file;
using sv::test::TempDir;

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// The BIO only points into `pem`, so the string has to outlive the parse. Text that is not a PEM
// certificate gives an empty Cert, which callers can test for.
Cert load_cert(const fs::path& path) {
  std::string pem = read_file(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

// What a TLS client does: chain the server certificate to the CA for server use and
// check the name. `at` is the verification time.
std::string verify_server(const TlsFiles& f, const char* host, std::chrono::system_clock::time_point at) {
  Cert ca = load_cert(f.ca_cert), server = load_cert(f.server_cert);
  if (!ca || !server) return "unreadable certificate";
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca.get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  // No intermediate certificates are passed, so the server certificate must be issued directly by
  // the CA in the store.
  X509_STORE_CTX_init(ctx, store, server.get(), nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
  if (std::string(host).find_first_not_of("0123456789.") == std::string::npos)
    X509_VERIFY_PARAM_set1_ip_asc(param, host);
  else
    X509_VERIFY_PARAM_set1_host(param, host, 0);
  // An empty result means the certificate was accepted. The error has to be read before the
  // context that holds it is freed.
  std::string result = X509_verify_cert(ctx) == 1 ? "" : X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return result;
}

// Keeps only the permission bits, dropping the file type. `st` starts zeroed, so a path that
// cannot be read gives 0, which equals none of the modes expected here.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Holds file contents rather than paths, since a replaced certificate can sit at the same path as
// the old one.
struct Snapshot {
  std::string ca, ca_key, server, server_key;
};
Snapshot snapshot(const TlsFiles& f) {
  return {read_file(f.ca_cert), read_file(f.ca_key), read_file(f.server_cert), read_file(f.server_key)};
}

TEST(LocalCa, FirstUseMakesACaAndAServerCertificateForLoopback) {
  TempDir tmp;
  auto files = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(mode_of(tmp / "tls"), 0700u);
  EXPECT_EQ(mode_of(files->ca_key), 0600u);
  EXPECT_EQ(mode_of(files->server_key), 0600u);
  EXPECT_EQ(mode_of(files->ca_cert), 0644u);

  const auto now = std::chrono::system_clock::now();
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(verify_server(*files, host, now), "");
  }
  EXPECT_NE(verify_server(*files, "example.com", now), "");
  EXPECT_NE(verify_server(*files, "10.0.0.1", now), "");

  Cert ca = load_cert(files->ca_cert);
  char cn[128] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(ca.get()), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "shadeview local CA");
  EXPECT_GE(X509_check_ca(ca.get()), 1);
  // The server certificate cannot sign others.
  EXPECT_EQ(X509_check_ca(load_cert(files->server_cert).get()), 0);
}

TEST(LocalCa, LaterCallsReuseTheFiles) {
  TempDir tmp;
  auto first = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(first);
  Snapshot before = snapshot(*first);
  auto second = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(second);
  Snapshot after = snapshot(*second);
  EXPECT_EQ(after.ca, before.ca);
  EXPECT_EQ(after.ca_key, before.ca_key);
  EXPECT_EQ(after.server, before.server);
  EXPECT_EQ(after.server_key, before.server_key);
}

// A service a phone reaches by the machine's address on the network: the certificate names
// that address too (under the same CA), and is issued anew only when it does not.
TEST(LocalCa, AServiceReachedByAnotherAddressGetsACertificateNamingIt) {
  TempDir tmp;
  auto plain = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(plain);
  EXPECT_NE(verify_server(*plain, "192.168.77.2", std::chrono::system_clock::now()), "");
  const Snapshot before = snapshot(*plain);
  auto lan = ensure_local_ca(tmp / "tls", std::chrono::system_clock::now(), {"192.168.77.2", "shop-laptop.local"});
  ASSERT_TRUE(lan);
  const Snapshot after = snapshot(*lan);
  EXPECT_EQ(after.ca, before.ca);
  EXPECT_NE(after.server, before.server);
  for (const char* host : {"192.168.77.2", "shop-laptop.local", "127.0.0.1", "localhost"})
    EXPECT_EQ(verify_server(*lan, host, std::chrono::system_clock::now()), "") << host;
  // Asks for fewer names than the certificate already carries. The extra "shop-laptop.local" is no
  // reason to issue another, so the server file must stay byte for byte the same.
  auto again = ensure_local_ca(tmp / "tls", std::chrono::system_clock::now(), {"192.168.77.2"});
  ASSERT_TRUE(again);
  EXPECT_EQ(snapshot(*again).server, after.server);
}

TEST(LocalCa, AnExpiredServerCertificateIsRenewedUnderTheSameCa) {
  TempDir tmp;
  auto first = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(first);
  Snapshot before = snapshot(*first);
  // 400 days ahead is past the server certificate's end but still within the CA's life, as the
  // checks below require. Passing this time as the clock avoids any waiting.
  const auto later = std::chrono::system_clock::now() + 24h * 400;
  EXPECT_NE(verify_server(*first, "127.0.0.1", later), "");  // the old one has expired by then

  auto renewed = ensure_local_ca(tmp / "tls", later);
  ASSERT_TRUE(renewed);
  Snapshot after = snapshot(*renewed);
  EXPECT_EQ(after.ca, before.ca);
  EXPECT_NE(after.server, before.server);
  EXPECT_EQ(verify_server(*renewed, "127.0.0.1", later), "");
}

TEST(LocalCa, UnusableFilesAreReplaced) {
  struct Case {
    const char* what;
    // Damages the first argument's files; the second is a valid set from an unrelated CA to borrow
    // from. The lambdas capture nothing, so they convert to plain function pointers.
    void (*spoil)(const TlsFiles& f, const TlsFiles& stranger);
    bool new_ca;
  };
  const Case cases[] = {
      {"corrupt CA certificate", [](const TlsFiles& f, const TlsFiles&) { sv::test::write_file(f.ca_cert, "garbage"); }, true},
      {"missing CA key", [](const TlsFiles& f, const TlsFiles&) { fs::remove(f.ca_key); }, true},
      {"missing server key", [](const TlsFiles& f, const TlsFiles&) { fs::remove(f.server_key); }, false},
      {"server key of another pair",
       [](const TlsFiles& f, const TlsFiles& s) { fs::copy_file(s.server_key, f.server_key, fs::copy_options::overwrite_existing); },
       false},
      {"server certificate of another CA",
       [](const TlsFiles& f, const TlsFiles& s) {
         // Certificate and key are copied together so that they still match each other; only the
         // issuer is wrong. The case before copies the key alone to break the pair itself.
         fs::copy_file(s.server_cert, f.server_cert, fs::copy_options::overwrite_existing);
         fs::copy_file(s.server_key, f.server_key, fs::copy_options::overwrite_existing);
       },
       false},
  };
  TempDir tmp;
  auto stranger = ensure_local_ca(tmp / "stranger");
  ASSERT_TRUE(stranger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's description doubles as its folder name, so damage from one case cannot reach the
    // next.
    const fs::path dir = tmp / c.what;
    auto made = ensure_local_ca(dir);
    ASSERT_TRUE(made);
    Snapshot before = snapshot(*made);
    c.spoil(*made, *stranger);
    auto fixed = ensure_local_ca(dir);
    ASSERT_TRUE(fixed) << fixed.error().message;
    Snapshot after = snapshot(*fixed);
    EXPECT_EQ(after.ca != before.ca, c.new_ca);
    // The server certificate changes in every case: a new CA cannot vouch for the old one, and a
    // lost or foreign key makes it unusable.
    EXPECT_NE(after.server, before.server);
    EXPECT_EQ(verify_server(*fixed, "127.0.0.1", std::chrono::system_clock::now()), "");
  }
}

TEST(LocalCa, KeysNeverReachTheLog) {
  TempDir tmp;
  sv::LogCapture log;
  auto files = ensure_local_ca(tmp / "tls");
  ASSERT_TRUE(files);
  // Shows that the capture does receive this call's messages; without it the absence checks below
  // could pass on an empty log.
  EXPECT_TRUE(log.contains(files->ca_cert.string()));
  EXPECT_FALSE(log.contains("PRIVATE KEY"));
  for (const fs::path& key : {files->ca_key, files->server_key}) {
    std::string pem = read_file(key);
    // Skips the "BEGIN" line, which is the same for any key of its type, and takes 40 characters
    // of the encoded key itself.
    std::string body_line = pem.substr(pem.find('\n') + 1, 40);
    EXPECT_FALSE(log.contains(body_line));
  }
}

TEST(LocalCa, ConcurrentFirstUsesAgreeOnOneCa) {
  TempDir tmp;
  // Sized before the threads start, so each writes only its own element and needs no lock. A
  // failed call leaves its element empty.
  std::vector<std::string> seen(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      auto files = ensure_local_ca(tmp / "tls");
      if (files) seen[i] = read_file(files->ca_cert);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, read_file(tmp / "tls/ca.pem"));
  // Rules out a match in which every string is equal only because all are empty.
  EXPECT_FALSE(seen[0].empty());
}

}  // namespace
