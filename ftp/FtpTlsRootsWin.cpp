// The authorities a Windows system trusts, for OpenSSL: the certificates of its "ROOT" store.
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

void AddSystemRootCertificates(SSL_CTX* context);

// Each certificate of the store goes into the context's trusted store as it is (a duplicate of
// one already there is refused by OpenSSL, harmlessly); one OpenSSL cannot read is passed over.
void AddSystemRootCertificates(SSL_CTX* context)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return;
    X509_STORE* trusted = SSL_CTX_get_cert_store(context);
    const CERT_CONTEXT* entry = nullptr;
    while ((entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
        const unsigned char* der = entry->pbCertEncoded;
        if (X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded))) {
            X509_STORE_add_cert(trusted, certificate);
            X509_free(certificate);
        }
    }
    CertCloseStore(store, 0);
}
