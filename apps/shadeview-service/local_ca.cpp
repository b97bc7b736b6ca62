/*
 * Loads, checks and renews the certificate authority and the server certificate kept in one TLS
 * folder. ensure_local_ca drives it under the folder's lock: it tests the CA pair, makes a
 * self-signed one if the test fails, then treats the server pair the same way, signed by that CA.
 * make_cert builds both kinds from a CertRequest. Files are replaced by rename, key before
 * certificate, so a run cut short between the two leaves a pair that does not match, which the
 * next run detects and replaces.
 */
#include "apps/shadeview-service/local_ca.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace sv::service {
namespace fs = std::filesystem;

namespace {

constexpr long kCaDays = 3650;
constexpr long kServerDays = 397;  // the longest lifetime that browsers still accept
// A certificate with a day or less left already counts as expired, so a start shortly before the
// end brings a new one.
constexpr long kRenewMarginSeconds = 24 * 3600;

// One overload for each OpenSSL type, so the same deleter serves all the pointer aliases below and
// each object goes to its own free function.
struct Deleter {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter>;

// Reports the oldest queued error, then empties the queue so that leftovers cannot be taken for
// the cause of a later failure.
std::string openssl_reason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

Error crypto_error(const std::string& what) {
  return make_error(ErrorKind::invalid, what + ": " + openssl_reason());
}

// The error number comes in as an argument because calls made after the failure may change errno.
Error io_error(const std::string& what, const fs::path& path, int err) {
  return make_error(ErrorKind::io, what + " " + path.string() + ": " + std::strerror(err));
}

// Holds an exclusive advisory lock on the folder so two processes starting at once do not
// both make a CA (the second would overwrite the first one's files under it).
class FolderLock {
 public:
  explicit FolderLock(const fs::path& dir) {
    fd_ = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // A signal can interrupt the wait for another holder of the lock; EINTR starts the wait
      // again.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    // Closing the descriptor also gives up the lock. The ".lock" file stays in the folder for the
    // next run.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, and by then the number could belong to
  // another file.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes `bytes` to a temporary file beside `path` with `mode` from the start (a key is
// never readable by others, not even briefly), then renames it into place.
Result<void> write_atomically(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  std::string tmpl = (path.parent_path() / hidden).string();
  // mkstemp writes the chosen name into tmpl in place, so the rename and unlink below use the real
  // file name. It creates the file for the owner only, and fchmod sets the final mode before the
  // first byte is written.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return io_error("cannot create a temporary file for", path, errno);
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  // write may take only part of the bytes, so done moves on by what was accepted and the rest is
  // tried again.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // Saved here because close and unlink can change errno before the message is built.
  int err = errno;
  // close stands on the left of && so that the descriptor is closed after a failed write too.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) == 0) return {};
  // With ok still true, the rename is what failed, and errno is its own.
  if (ok) err = errno;
  ::unlink(tmpl.c_str());
  return io_error("cannot write", path, err);
}

Result<std::string> to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return crypto_error("cannot encode a certificate");
  char* data = nullptr;
  // data points into memory owned by the BIO, so the text is copied into a string before bio is
  // freed.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

Result<void> write_key(const fs::path& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return crypto_error("cannot encode a private key");
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  std::string pem(data, static_cast<size_t>(len));
  // The PEM text holds the private key, unencrypted. Both copies in memory are wiped, this one in
  // the BIO and the string after the write, whether or not the write succeeded.
  OPENSSL_cleanse(data, static_cast<size_t>(len));
  auto written = write_atomically(path, pem, 0600);
  OPENSSL_cleanse(pem.data(), pem.size());
  return written;
}

Result<void> write_cert(const fs::path& path, X509* cert) {
  auto pem = to_pem(cert);
  if (!pem) return pem.error();
  return write_atomically(path, *pem, 0644);
}

// Gives null for a missing, unreadable or malformed file alike; the callers treat each of these as
// "make a new one". The queue is cleared so that this expected failure does not appear in a later
// crypto_error.
X509Ptr read_cert(const fs::path& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  return cert;
}

KeyPtr read_key(const fs::path& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  return key;
}

// Valid from before `now` until more than the renewal margin after it.
bool valid_at(X509* cert, time_t now) {
  time_t renew_at = now + kRenewMarginSeconds;
  // X509_cmp_time returns 0 for a time it cannot read, so the strict comparisons reject that as
  // well. With 20 hours left, notAfter lies before renew_at (24 hours ahead) and the certificate
  // is not valid here.
  return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 &&
         X509_cmp_time(X509_get0_notAfter(cert), &renew_at) > 0;
}

bool usable_ca(X509* cert, EVP_PKEY* key, time_t now) {
  // The null tests come first, so a pair that could not be read stops before OpenSSL sees it.
  // X509_check_ca returns 0 for a certificate that is no CA.
  bool ok = cert && key && X509_check_private_key(cert, key) == 1 && X509_check_ca(cert) >= 1 &&
            valid_at(cert, now);
  ERR_clear_error();
  return ok;
}

// inet_pton accepts numeric addresses only and looks nothing up. The 16 bytes are the size of an
// IPv6 address, the larger of the two.
bool is_ip(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool names_host(X509* cert, const std::string& host) {
  return is_ip(host) ? X509_check_ip_asc(cert, host.c_str(), 0) == 1
                     : X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}

// X509_verify checks the signature against the present CA key, so a server certificate left over
// from another CA is turned down. The key must match, the dates must hold, and the loopback names
// and each wanted host must be in it.
bool usable_server(X509* cert, EVP_PKEY* key, EVP_PKEY* ca_key, time_t now, const std::vector<std::string>& hosts) {
  bool ok = cert && key && X509_check_private_key(cert, key) == 1 &&
            X509_verify(cert, ca_key) == 1 && valid_at(cert, now) &&
            X509_check_ip_asc(cert, "127.0.0.1", 0) == 1 &&
            X509_check_host(cert, "localhost", 0, 0, nullptr) == 1;
  for (const std::string& h : hosts) ok = ok && names_host(cert, h);
  ERR_clear_error();
  return ok;
}

// The server certificate's names: loopback always, then the hosts asked for.
std::string alt_names(const std::vector<std::string>& hosts) {
  std::string out = "IP:127.0.0.1,IP:::1,DNS:localhost";
  for (const std::string& h : hosts) {
    // OpenSSL parses the result as a comma-separated list, so a comma or line break inside a host
    // would start an entry of its own. Such hosts and empty ones are left out; "nas" adds
    // ",DNS:nas".
    if (h.empty() || h.find_first_of(",\n\r") != std::string::npos) continue;
    out += (is_ip(h) ? ",IP:" : ",DNS:") + h;
  }
  return out;
}

// Null when generation fails; the callers check for it and build the error.
KeyPtr new_key() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  return key;
}

Result<void> add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  // X509_add_ext puts a copy into the certificate, so ext is still freed here. The -1 appends it
  // after those already present.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
    return crypto_error(std::string("cannot add certificate extension ") + OBJ_nid2sn(nid));
  return {};
}

// A random positive 127-bit serial, so no two certificates of this CA share one.
Result<void> set_random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return crypto_error("no random bytes for a serial");
  // BN_bin2bn reads the most significant byte first, so this clears the number's top bit: 0xff
  // becomes 0x7f. A set top bit would need an extra zero byte in the encoding.
  bytes[0] &= 0x7f;
  BnPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)))
    return crypto_error("cannot set a certificate serial");
  return {};
}

// The pointers are borrowed and must stay valid during make_cert. With a null issuer, issuer_key
// has to be the same key as key, or the certificate would not verify as self-signed.
struct CertRequest {
  const char* common_name;
  EVP_PKEY* key;         // the subject's key
  X509* issuer;          // null: self-signed
  EVP_PKEY* issuer_key;  // signs the certificate
  bool ca;
  long days;
  std::string alt_names = {};  // a server certificate's subject alternative names
};

Result<X509Ptr> make_cert(const CertRequest& r, time_t now) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return crypto_error("cannot make a certificate");
  if (auto s = set_random_serial(cert.get()); !s) return s.error();
  // Validity starts an hour before now. valid_at wants a start strictly before now, so a fresh
  // certificate passes at once, and a client whose clock is a little behind accepts it too.
  if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -3600, &now) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(r.days), 0, &now))
    return crypto_error("cannot set certificate validity");

  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add_entry = [&](const char* field, const char* value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
  };
  if (!add_entry("O", "shadeview") || !add_entry("CN", r.common_name))
    return crypto_error("cannot set certificate subject");
  // A self-signed certificate names itself as issuer, so the subject entries have to be added
  // before this.
  X509_NAME* issuer_name = r.issuer ? X509_get_subject_name(r.issuer) : name;
  if (X509_set_issuer_name(cert.get(), issuer_name) != 1 || X509_set_pubkey(cert.get(), r.key) != 1)
    return crypto_error("cannot set certificate issuer or key");

  X509V3_CTX ctx;
  // The context tells the extension code which certificates to read: "hash" needs the subject's
  // public key, set above, and "keyid:always" needs the issuer's identifier.
  X509V3_set_ctx(&ctx, r.issuer ? r.issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  struct Ext {
    int nid;
    const char* value;
  };
  // pathlen:0 lets this CA sign end certificates but no further CA below it.
  const Ext ca_exts[] = {
      {NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
      {NID_key_usage, "critical,keyCertSign,cRLSign"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
  };
  const Ext server_exts[] = {
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_key_usage, "critical,digitalSignature"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_alt_name, r.alt_names.c_str()},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
  };
  // The two arrays differ in length, so spans give both branches one type to loop over.
  for (const Ext& e : r.ca ? std::span<const Ext>(ca_exts) : std::span<const Ext>(server_exts))
    if (auto s = add_ext(cert.get(), &ctx, e.nid, e.value); !s) return s.error();

  // Signing comes last because the signature covers every field and extension set above; a later
  // change would make it invalid.
  if (X509_sign(cert.get(), r.issuer_key, EVP_sha256()) <= 0) return crypto_error("cannot sign a certificate");
  return cert;
}

}  // namespace

TlsFiles tls_files_in(const fs::path& dir) {
  return TlsFiles{dir, dir / "ca.pem", dir / "ca.key", dir / "server.pem", dir / "server.key"};
}

fs::path default_tls_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is used; a relative or empty one is passed over. "/data" gives
  // "/data/shadeview/tls". Without HOME as well, the folder goes below the system's temporary
  // directory.
  if (xdg && *xdg == '/') return fs::path(xdg) / "shadeview" / "tls";
  const char* home = std::getenv("HOME");
  fs::path base = (home && *home) ? fs::path(home) : fs::temp_directory_path();
  return base / ".local" / "share" / "shadeview" / "tls";
}

Result<TlsFiles> ensure_local_ca(const fs::path& dir, std::chrono::system_clock::time_point now_tp,
                                 const std::vector<std::string>& hosts) {
  const time_t now = std::chrono::system_clock::to_time_t(now_tp);
  std::error_code ec;
  // The mode 0700 is set only on a folder made here; one that already exists keeps its own.
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return make_error(ErrorKind::io, "cannot create TLS folder " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
  }
  // Held until the function returns, over both the checks and the writes. A second process waits
  // here, then finds the first one's files and reuses them.
  FolderLock lock(dir);
  if (!lock.ok()) return io_error("cannot lock TLS folder", dir, errno);

  TlsFiles files = tls_files_in(dir);
  X509Ptr ca = read_cert(files.ca_cert);
  KeyPtr ca_key = read_key(files.ca_key);
  bool new_ca = !usable_ca(ca.get(), ca_key.get(), now);
  if (new_ca) {
    ca_key = new_key();
    if (!ca_key) return crypto_error("cannot generate the CA key");
    // The null issuer and the same key given twice make this certificate self-signed.
    auto made = make_cert({"shadeview local CA", ca_key.get(), nullptr, ca_key.get(), true, kCaDays}, now);
    if (!made) return made.error();
    ca = std::move(*made);
    if (auto s = write_key(files.ca_key, ca_key.get()); !s) return s.error();
    if (auto s = write_cert(files.ca_cert, ca.get()); !s) return s.error();
    log_info("Local CA created: " + files.ca_cert.string());
  }

  // With a new CA the old server files are not even read; the null pointers make usable_server
  // fail, which leads to a new server certificate.
  X509Ptr server = new_ca ? nullptr : read_cert(files.server_cert);
  KeyPtr server_key = new_ca ? nullptr : read_key(files.server_key);
  // A missing host brings a new certificate, but an extra name in the old one does not. The new
  // one carries only the hosts of this call, so names from earlier calls are dropped.
  if (!usable_server(server.get(), server_key.get(), ca_key.get(), now, hosts)) {
    server_key = new_key();
    if (!server_key) return crypto_error("cannot generate the server key");
    auto made =
        make_cert({"localhost", server_key.get(), ca.get(), ca_key.get(), false, kServerDays, alt_names(hosts)}, now);
    if (!made) return made.error();
    server = std::move(*made);
    if (auto s = write_key(files.server_key, server_key.get()); !s) return s.error();
    if (auto s = write_cert(files.server_cert, server.get()); !s) return s.error();
    log_info("Server certificate issued: " + files.server_cert.string());
  }
  return files;
}

}  // namespace sv::service
