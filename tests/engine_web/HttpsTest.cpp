// https against a real TLS server on 127.0.0.1 with a certificate made for
// the test: verification is on, a CA file setting adds trust, and the name in
// the certificate must match the host.

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "engine/web/WebRequest.h"

namespace fs = std::filesystem;
using virel::WebRequest;

namespace {

// A self-signed certificate for `altName` (e.g. "IP:127.0.0.1") written as
// PEM to cert.pem and key.pem in `dir`.
void MakeCertificate(const fs::path& dir, const char* altName) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    // ASSERT leaves only this helper. The caller carries on and then stops at server.is_valid(),
    // as the PEM files are not there.
    ASSERT_TRUE(key);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago until an hour from now, so a start time rounded to seconds cannot
    // lie in the future.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quillan test"), -1, -1, 0);
    // Issuer equals subject, so the certificate can serve as its own CA file.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // The alternative name is what the host is matched against; CA:TRUE marks the certificate as
    // one that may issue others, here itself.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, altName}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        ASSERT_TRUE(ext);
        // X509_add_ext stores a copy, so the extension still has to be freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all fields set above.
    ASSERT_TRUE(X509_sign(cert.get(), key.get(), EVP_sha256()));
    std::unique_ptr<FILE, decltype(&fclose)> c(fopen((dir / "cert.pem").c_str(), "w"), fclose);
    std::unique_ptr<FILE, decltype(&fclose)> k(fopen((dir / "key.pem").c_str(), "w"), fclose);
    ASSERT_TRUE(c && k);
    PEM_write_X509(c.get(), cert.get());
    PEM_write_PrivateKey(k.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
}

struct TlsCase {
    const char* name;
    const char* altName;    // what the certificate is made for
    bool trustCertificate;  // pass it as the CA file
    const char* expected;   // error fragment; empty = success
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

// In the last case the issuer is trusted, so only the name check can refuse the server. Both
// refusals share one error fragment.
const TlsCase kTls[] = {
    {"TrustedThroughTheCaFile", "IP:127.0.0.1", true, ""},
    {"UnknownIssuerIsRefused", "IP:127.0.0.1", false, "certificate not trusted"},
    {"WrongHostIsRefused", "DNS:example.org", true, "certificate not trusted"},
};

class Https : public ::testing::TestWithParam<TlsCase> {};

TEST_P(Https, VerifiesTheServer) {
    const TlsCase& c = GetParam();
    // Process id and case name keep test runs in parallel out of each other's directories.
    fs::path dir = fs::temp_directory_path() / ("quillan-tls-" + std::to_string(::getpid()) + "-" + c.name);
    fs::create_directories(dir);
    MakeCertificate(dir, c.altName);

    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.set_keep_alive_timeout(1);
    server.Get("/ver", [](const httplib::Request&, httplib::Response& res) { res.set_content("12", "text/plain"); });
    // Binding before the thread starts makes the port known here, with no need to wait for the
    // listener.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto r = WebRequest::Get("https://127.0.0.1:" + std::to_string(port) + "/ver");
    if (c.trustCertificate) r->SetCaFile((dir / "cert.pem").string());
    r->Send();
    // From here to the join only EXPECT is used: an early return would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_TRUE(WebRequest::PumpUntil([&] { return r->IsDone(); }, 15));
    if (*c.expected) {
        EXPECT_NE(r->error().find(c.expected), std::string::npos) << r->error();
        // A refused server must not get any of its body through to the caller.
        EXPECT_EQ(r->text(), "");
    } else {
        EXPECT_EQ(r->error(), "");
        EXPECT_EQ(r->text(), "12");
    }
    server.stop();
    thread.join();
    fs::remove_all(dir);
}

// The returned text becomes part of the test name, so it may hold only letters, digits and
// underscores and must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Tls, Https, ::testing::ValuesIn(kTls), [](const auto& p) { return std::string(p.param.name); });

}  // namespace
