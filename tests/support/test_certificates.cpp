/*
 * Builds a small certificate set by running openssl step by step in a folder of its own. The order
 * matters: the CA pair and the signing request must exist before the server certificate is issued
 * from them.
 */
#include "test_certificates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "child_process.h"

TestCertificates::TestCertificates()
{
    static std::atomic<int> made{0};
    // The process id separates test programs running at the same time, the counter separates
    // objects within one program.
    folder = std::string(::testing::TempDir()) + "kr_certs_" + std::to_string(getpid()) + "_" + std::to_string(made++);
    run_command({"/bin/mkdir", "-p", folder});
    ca_cert = folder + "/ca.pem";
    server_cert = folder + "/server.pem";
    server_key = folder + "/server.key";
    rogue_cert = folder + "/rogue.pem";
    rogue_key = folder + "/rogue.key";
    const std::string ca_key = folder + "/ca.key", csr = folder + "/server.csr", ext = folder + "/san.ext";
    run_command({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
                 "-keyout", ca_key, "-out", ca_cert});
    run_command({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                 server_key, "-out", csr});
    // The extension file carries the names into the signed certificate, since x509 -req takes them
    // from -extfile here.
    run_command({"/bin/sh", "-c", "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + ext});
    run_command({"/usr/bin/openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
                 "-days", "2", "-extfile", ext, "-out", server_cert});
    // Issued for the same address as the server's, so a client that refuses it does so over the
    // issuer and not the name.
    run_command({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", rogue_key, "-out",
                 rogue_cert});
}

TestCertificates::~TestCertificates()
{
    run_command({"/bin/rm", "-rf", folder});
}
