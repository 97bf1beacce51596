#pragma once
// Certificates made with the openssl command line for one test run: a CA that signs a loopback
// server's certificate (127.0.0.1 and localhost), and a self-signed certificate that no client
// trusts. Removed with their folder when the object goes.

#include <string>

struct TestCertificates {
    std::string folder;
    std::string ca_cert, server_cert, server_key, rogue_cert, rogue_key;

    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
};
