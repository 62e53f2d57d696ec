/* Seventeen functions of the libcrypto that the library itself uses. Each does what the OpenSSL function of
 * the same name does and returns its result, not a result code; a null argument that it needs gives null or
 * 0. The objects are opaque, since OpenSSL 3 keeps their fields private, and are released with the matching
 * function here. */
#ifndef QK_WRAPPERS_H
#define QK_WRAPPERS_H

#include "types.h"

QK_BEGIN_DECLS

struct rsa_st;
struct bignum_st;
struct X509_sig_st;
struct asn1_object_st;

/* Make and release an RSA key object. */
struct rsa_st* QKAPI QK_RSA_new(void);
void QKAPI QK_RSA_free(struct rsa_st* rsa);

/* The modulus length in bytes; 0 for a key without a modulus. */
int QKAPI QK_RSA_size(const struct rsa_st* rsa);

/* Makes a big number. No function here releases one, so reuse it. */
struct bignum_st* QKAPI QK_BN_new(void);

/* Sets a big number from big-endian bytes; with a null `number` it makes a new one. */
struct bignum_st* QKAPI QK_BN_bin2bn(const BYTE* bytes, int length, struct bignum_st* number);

/* Writes QK_BN_num_bytes big-endian bytes and returns their number. */
int QKAPI QK_BN_bn2bin(const struct bignum_st* number, BYTE* bytes);

/* The length in bits or in bytes. */
int QKAPI QK_BN_num_bits(const struct bignum_st* number);
int QKAPI QK_BN_num_bytes(const struct bignum_st* number);

/* The value as a word, or 0xFFFFFFFF when it does not fit; and the reverse, which returns 1 on success. */
DWORD QKAPI QK_BN_get_word(const struct bignum_st* number);
int QKAPI QK_BN_set_word(struct bignum_st* number, DWORD word);

/* Decode a DER key of PKCS #1 and advance *der past it. `rsa` may be null. */
struct rsa_st* QKAPI QK_d2i_RSAPublicKey(struct rsa_st** rsa, const BYTE** der, long length);
struct rsa_st* QKAPI QK_d2i_RSAPrivateKey(struct rsa_st** rsa, const BYTE** der, long length);

/* Encodes the public key at *der and advances it; with a null `der` it only measures. Returns the length.
 * Pass a buffer: for a null *der libcrypto allocates one, which no function here releases. */
int QKAPI QK_i2d_RSAPublicKey(const struct rsa_st* rsa, BYTE** der);

/* Encodes the private key, returns the length and stores it in *pdwLen. It copies only when the buffer is
 * not null and *pdwLen was large enough on entry, and does not say so: the caller compares. */
int QKAPI QK_i2d_RSAPrivateKey(const struct rsa_st* rsa, BYTE* der, DWORD* pdwLen);

/* Decode a DER DigestInfo, as the key decoders do, and release it. */
struct X509_sig_st* QKAPI QK_d2i_X509_SIG(struct X509_sig_st** digestInfo, const BYTE** der, long length);
void QKAPI QK_X509_SIG_free(struct X509_sig_st* digestInfo);

/* The numeric id of an object identifier. */
int QKAPI QK_OBJ_obj2nid(const struct asn1_object_st* object);

QK_END_DECLS

#endif
