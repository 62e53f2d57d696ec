// Pins the records of the public interface: callers that were built long ago rely on every offset.

#include <qk/qk.h>

#include <cstddef>

static_assert(sizeof(DWORD) == 4 && sizeof(SYSTEMTIME) == 16);

static_assert(sizeof(CosDevContext) == 32);
static_assert(offsetof(CosDevContext, byDevId) == 4);
static_assert(offsetof(CosDevContext, dwCosVersion) == 12);
static_assert(offsetof(CosDevContext, dwDevFlag) == 16);
static_assert(offsetof(CosDevContext, dwDevAttr1) == 20);
static_assert(offsetof(CosDevContext, dwDevAttr2) == 24);
static_assert(offsetof(CosDevContext, dwCurrentDF) == 28);

static_assert(sizeof(ZOR_DEVINFO) == 40);
static_assert(offsetof(ZOR_DEVINFO, dwMakerCode) == 4);
static_assert(offsetof(ZOR_DEVINFO, dwTotalSize) == 8);
static_assert(offsetof(ZOR_DEVINFO, dwFreeSize) == 12);
static_assert(offsetof(ZOR_DEVINFO, dwCosVersion) == 16);
static_assert(offsetof(ZOR_DEVINFO, dwDevFlag) == 20);
static_assert(offsetof(ZOR_DEVINFO, dwDevAttr1) == 24);
static_assert(offsetof(ZOR_DEVINFO, dwDevAttr2) == 28);
static_assert(offsetof(ZOR_DEVINFO, byDevId) == 32);

static_assert(sizeof(QK_DEVICEINFO) == 100);
static_assert(offsetof(QK_DEVICEINFO, dwCapability) == 96);

static_assert(sizeof(FileInfo) == 28);
static_assert(offsetof(FileInfo, dwDeleteRight) == 4);
static_assert(offsetof(FileInfo, dwReadRight) == 8);
static_assert(offsetof(FileInfo, dwWriteRight) == 12);
static_assert(offsetof(FileInfo, dwFileSize) == 16);

static_assert(sizeof(CachedPinRecord) == 280);
static_assert(offsetof(CachedPinRecord, szDevSerial) == 64);
static_assert(offsetof(CachedPinRecord, szDevPin) == 84);

static_assert(sizeof(CertInfoRecord) == 2601);
static_assert(offsetof(CertInfoRecord, szCountry) == 1);
static_assert(offsetof(CertInfoRecord, szOrganisationalUnit) == 261);
static_assert(offsetof(CertInfoRecord, szOrganisation) == 521);
static_assert(offsetof(CertInfoRecord, szSubject) == 781);
static_assert(offsetof(CertInfoRecord, szLocality) == 1041);
static_assert(offsetof(CertInfoRecord, szState) == 1301);
static_assert(offsetof(CertInfoRecord, szNotBefore) == 1561);
static_assert(offsetof(CertInfoRecord, szNotAfter) == 1821);
static_assert(offsetof(CertInfoRecord, szIssuer) == 2081);
static_assert(offsetof(CertInfoRecord, szEmail) == 2341);

static_assert(sizeof(mn_RSA_pub_st) == 516);
static_assert(offsetof(mn_RSA_pub_st, byModulus) == 4);
static_assert(offsetof(mn_RSA_pub_st, bypublicExponent) == 260);

static_assert(sizeof(mn_RSA_pri_st) == 1412);
static_assert(offsetof(mn_RSA_pri_st, byModulus) == 4);
static_assert(offsetof(mn_RSA_pri_st, bypublicExponent) == 260);
static_assert(offsetof(mn_RSA_pri_st, byexponent) == 516);
static_assert(offsetof(mn_RSA_pri_st, byprime) == 772);
static_assert(offsetof(mn_RSA_pri_st, byprimeExponent) == 1028);
static_assert(offsetof(mn_RSA_pri_st, bycoefficient) == 1284);

static_assert(sizeof(mncsp_rsa_st) == 1928);
static_assert(offsetof(mncsp_rsa_st, mn_RSA_pri_st) == 516);

static_assert(sizeof(mn_SM2_pub_st) == 136);
static_assert(offsetof(mn_SM2_pub_st, dwBitLen) == 4);
static_assert(offsetof(mn_SM2_pub_st, XCoordinate) == 8);
static_assert(offsetof(mn_SM2_pub_st, YCoordinate) == 72);

static_assert(sizeof(mn_SM2_pri_st) == 72);
static_assert(offsetof(mn_SM2_pri_st, PrivateKey) == 8);

static_assert(sizeof(mn_SM2_sign_st) == 128);
static_assert(offsetof(mn_SM2_sign_st, s) == 64);

static_assert(sizeof(mn_SM2_Pub_Crypto_st) == 452);
static_assert(offsetof(mn_SM2_Pub_Crypto_st, YCoordinate) == 64);
static_assert(offsetof(mn_SM2_Pub_Crypto_st, Cipher) == 160);
static_assert(offsetof(mn_SM2_Pub_Crypto_st, HASH) == 416);
static_assert(offsetof(mn_SM2_Pub_Crypto_st, dwCipherLen) == 448);

// The two records that hold pointers are six DWORDs on 32 bits, and wider on 64.
constexpr std::size_t kPointer = sizeof(void*);

static_assert(sizeof(QK_FORMATINFO) == 4 * kPointer + 8);
static_assert(offsetof(QK_FORMATINFO, szSOPin) == kPointer);
static_assert(offsetof(QK_FORMATINFO, dwSOPinRetry) == 2 * kPointer);
static_assert(offsetof(QK_FORMATINFO, szUserPin) == 3 * kPointer);
static_assert(offsetof(QK_FORMATINFO, dwUserPinRetry) == 4 * kPointer);

static_assert(sizeof(QK_KEYINFO) == 2 * kPointer + 16);
static_assert(offsetof(QK_KEYINFO, dwKeyID) == 4);
static_assert(offsetof(QK_KEYINFO, pbKey) == 8);
static_assert(offsetof(QK_KEYINFO, dwKeyLen) == 8 + kPointer);
static_assert(offsetof(QK_KEYINFO, dwUseRight) == 12 + kPointer);
