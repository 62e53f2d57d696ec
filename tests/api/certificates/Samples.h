// What the tests of certificates share: the files of make-samples, and a token to put them on.
#pragma once

#include "support/FormattedToken.h"
#include "support/Process.h"

#include <fstream>

namespace qk::test {

constexpr WORD kContainerDF = 0x6F04;

inline Bytes sample(const std::string& name)
{
    std::ifstream file{programPath().parent_path().parent_path() / "certificate-samples" / name,
                       std::ios::binary};
    if (!file)
        throw std::runtime_error{"there is no sample " + name};
    return {std::istreambuf_iterator<char>{file}, {}};
}

/// Empty when it cannot be read.
inline Bytes certificateOn(const Token& token, const char* container, DWORD keySpec)
{
    Bytes certificate(10240);
    DWORD length = lengthOf(certificate);
    const DWORD result = QKReadCert(token.hCard(), container, keySpec, certificate.data(), &length);
    certificate.resize(result == 0 ? length : 0);
    return certificate;
}

/// Formatted, with the user PIN presented.
class CertificateToken : public FormattedToken {
protected:
    CertificateToken() { logIn(); }

    /// Creates the container if need be.
    void write(const char* container, DWORD keySpec, const Bytes& certificate)
    {
        QKCreateContainer(hCard(), container);
        ASSERT_EQ(QKWriteCert(hCard(), container, keySpec, certificate.data(), lengthOf(certificate)), 0U);
    }
};

}  // namespace qk::test
