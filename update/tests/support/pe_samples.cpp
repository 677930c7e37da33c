/*
 * Produces signed Windows executables for tests out of nothing but installed command-line tools
 * and OpenSSL. A TestCa holds the paths of an authority's certificate and key, and issue() reads
 * those files back to make a leaf for one purpose. build_pe compiles a trivial program, with
 * version strings if any are given, and sign_pe signs the result with such a leaf and can add a
 * timestamp. The steps hand each other files rather than OpenSSL objects, so the folders must
 * outlive every step that uses them. The external tools go through run(), which turns a failure
 * into an exception carrying the tool's output.
 */
#include "pe_samples.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

extern char** environ;

namespace glenvare::testing {
namespace {

// Looks for an executable entry in the PATH folders, as posix_spawnp will do later in run(). Empty
// PATH entries are skipped here.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a tool and fails the test with its output when it does not succeed.
void run(const std::vector<std::string>& args, const fs::path& log) {
  // argv holds pointers into the strings of `copy`, because posix_spawnp wants writable char
  // pointers. `copy` must therefore stay alive and unchanged until the spawn call has returned.
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Order matters: descriptor 1 is opened on the log first, then 2 is duplicated from it. Both
  // streams then share one file offset and do not overwrite each other. O_TRUNC drops the output
  // of an earlier run with the same log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (err != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  // A wait interrupted by a signal is simply repeated.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // Death by a signal counts as failure too, since there is no exit code to look at then.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error(args[0] + " failed: " + text.str());
  }
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Adds one extension in OpenSSL's configuration syntax. The context supplies what "hash" and
// "keyid" are computed from: the key of `cert` and the key identifier of `issuer`. So the public
// key must be set before, and signing must come after.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

// Fills in what root and leaf have in common. Issuer, extensions and signature are left to the
// caller, and the signature must come last because it covers all the rest.
Cert new_cert(const std::string& subject, EVP_PKEY* key, long serial, long days) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back keeps small clock differences from making the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(subject.c_str()),
                             -1, -1, 0);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

// Writes whichever of the two is not null. No cipher is passed, so the key is stored unencrypted
// and the tools need no passphrase.
void write_pem(const fs::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
  if (cert != nullptr) PEM_write_X509(f, cert);
  if (key != nullptr) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

Cert load_cert(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) throw std::runtime_error("cannot read " + path.string());
  Cert c(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return c;
}

Key load_key(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) throw std::runtime_error("cannot read " + path.string());
  Key k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return k;
}

Key new_key() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// Doubles quotes, the escape inside a resource script's string: a"b becomes a""b.
std::string rc_text(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out;
}

std::string table_text(const std::string& name, const VersionStrings& strings) {
  std::string out = "    BLOCK \"" + name + "\"\n    BEGIN\n";
  for (const auto& [k, v] : strings) out += "      VALUE \"" + rc_text(k) + "\", \"" + rc_text(v) + "\"\n";
  return out + "    END\n";
}

}  // namespace

// Names the first tool that is absent, or returns nothing when all three are there.
std::optional<std::string> missing_pe_tools() {
  for (const char* tool : {"x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-windres", "osslsigncode"})
    if (!on_path(tool)) return std::string(tool);
  return std::nullopt;
}

TestCa TestCa::make(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  Key key = new_key();
  Cert cert = new_cert(name, key.get(), 1, 3650);
  // Valid well before its leaves, so that a timestamp of some days ago lies
  // inside the whole chain.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30 * 86400L);
  // Issuer equal to subject makes the root self-issued. The subject was filled in by new_cert and
  // has to be there before this copy.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() needs this identifier: the "keyid" of each leaf is taken from it.
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  X509_sign(cert.get(), key.get(), EVP_sha256());
  TestCa ca{dir / "roots.pem", dir / "ca.key"};
  write_pem(ca.roots, cert.get(), nullptr);
  write_pem(ca.key, nullptr, key.get());
  return ca;
}

TestCa TestCa::shared(const fs::path& dir) {
  // These are the final paths, so the result is right whether this process or another one puts the
  // authority there.
  TestCa ca{dir / "roots.pem", dir / "ca.key"};
  if (fs::exists(ca.roots) && fs::exists(ca.key)) return ca;
  fs::create_directories(dir.parent_path());
  // The temporary folder is a sibling of `dir`, which keeps the rename within one parent folder.
  // The files are complete before they appear under the final name, and a rename onto a folder
  // that already has content fails.
  std::string pattern = dir.string() + ".new-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  make(pattern);
  // The first process to rename its authority into place wins; the others
  // use that one.
  if (::rename(pattern.c_str(), dir.c_str()) != 0) fs::remove_all(pattern);
  return ca;
}

// `from` and `until` are seconds relative to now. For example, -7200 and -3600 give a leaf that
// expired an hour ago. `name` only picks the file names, while `subject` becomes the common name.
Signer TestCa::issue(const fs::path& dir, const std::string& name, const std::string& subject, Usage usage,
                     long from, long until) const {
  Cert ca_cert = load_cert(roots);
  Key ca_key = load_key(key);
  Key leaf_key = new_key();
  static long serial = 100;
  // The process id keeps serials apart when several processes share one authority: process 4321
  // starts at 4321000 + 101 = 4321101. The zero days are a placeholder, replaced by `until` below.
  Cert cert = new_cert(subject, leaf_key.get(), ++serial + ::getpid() * 1000L, 0);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), until);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature");
  // Only the timestamping purpose is marked critical, as the timestamp protocol demands of such
  // certificates.
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage,
                usage == Usage::code_signing ? "codeSigning"
                : usage == Usage::server     ? "serverAuth"
                                             : "critical,timeStamping");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid");
  X509_sign(cert.get(), ca_key.get(), EVP_sha256());
  Signer s{dir / (name + ".pem"), dir / (name + ".key")};
  write_pem(s.cert, cert.get(), nullptr);
  write_pem(s.key, nullptr, leaf_key.get());
  return s;
}

VersionStrings package_strings(const std::string& version) {
  return {{"FileDescription", "Glenvare staged payload protocol 1"},
          {"ProductName", "Glenvare Update Data"},
          {"ProductVersion", version},
          {"CompanyName", "Marrowby"}};
}

// With empty `strings` the program gets no version resource at all, and `extra_table` is ignored
// as well.
fs::path build_pe(const fs::path& dir, const std::string& name, const VersionStrings& strings,
                  const VersionStrings& extra_table) {
  fs::create_directories(dir);
  auto source = dir / (name + ".c");
  // The temporary stream closes at the end of the statement, so the source is on disk before the
  // compiler runs.
  std::ofstream(source) << "int main(void) { return 0; }\n";
  std::vector<std::string> link{"x86_64-w64-mingw32-gcc", "-s", "-o", (dir / (name + ".exe")).string(),
                                source.string()};
  if (!strings.empty()) {
    auto rc = dir / (name + ".rc");
    std::string text = "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nPRODUCTVERSION 1,0,0,0\nBEGIN\n"
                       "  BLOCK \"StringFileInfo\"\n  BEGIN\n";
    // The extra table comes first, yet the Translation entry below names only the other one: 0x409
    // and 1200 (hex 04B0) form "040904B0". A reader that just takes the first table gets different
    // strings from one that follows Translation.
    if (!extra_table.empty()) text += table_text("040704B0", extra_table);
    text += table_text("040904B0", strings);
    text += "  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n";
    std::ofstream(rc) << text;
    auto object = dir / (name + ".res.o");
    run({"x86_64-w64-mingw32-windres", rc.string(), "-O", "coff", "-o", object.string()}, dir / (name + ".log"));
    link.push_back(object.string());
  }
  run(link, dir / (name + ".log"));
  return dir / (name + ".exe");
}

void sign_pe(const fs::path& in, const fs::path& out, const Signer& signer, const Stamp* stamp) {
  // Removing the old output first means that `in` and `out` must be different files.
  fs::remove(out);
  std::vector<std::string> args{"osslsigncode", "sign", "-certs", signer.cert.string(), "-key", signer.key.string(),
                                "-h", "sha256", "-in", in.string(), "-out", out.string()};
  if (stamp != nullptr) {
    // The chain file holds the timestamp signer's certificate followed by the roots. The inner
    // block closes the stream, so everything is written out before the tool reads it.
    auto chain = out.string() + ".tsa.pem";
    {
      std::ofstream c(chain);
      c << std::ifstream(stamp->tsa.cert).rdbuf();
      c << std::ifstream(stamp->roots).rdbuf();
    }
    // The tool makes the timestamp itself with this key and the given time, so a signature can be
    // dated in the past without a timestamp server.
    args.insert(args.end(), {"-TSA-certs", chain, "-TSA-key", stamp->tsa.key.string(), "-TSA-time",
                             std::to_string(stamp->at)});
  }
  run(args, out.string() + ".log");
}

// A file that cannot be opened reads as empty.
std::vector<unsigned char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace glenvare::testing
