/* Signs a message with a key that never leaves the token, and verifies the signature.
 *
 *     sign [FOLDER]
 *
 * It leaves the public key, the message and the signature in FOLDER. A blank token is formatted with the
 * PINs below; any other must have that user PIN already, or each run costs it a try. */

#include <qk/qk.h>

#include <stdio.h>
#include <string.h>

/* Finds the first reader that holds a token, connects to it and does all further work inside one
   transaction: it logs in, finds or makes a key, signs, verifies and saves the results. The order
   matters, since the key needs the login and the signature needs the key. Every step returns a
   DWORD, and TRY hands the first failure up through the callers. The handle belongs to main, which
   disconnects it whether or not the work succeeded. */
#define USER_PIN "example-user"
#define SO_PIN "example-officer"
#define CONTAINER "example"
#define MESSAGE "Pay 100 to Alice.\n"

/* Leaves the function when a call fails, and says which. */
#define TRY(call)                                                                                            \
    do {                                                                                                     \
        const DWORD result_ = (call);                                                                        \
        if (result_ != ERROR_SUCCESS) {                                                                      \
            fprintf(stderr, "%s: 0x%08lX\n", #call, (unsigned long)result_);                                 \
            return result_;                                                                                  \
        }                                                                                                    \
    } while (0)

typedef struct Buffer {
    BYTE bytes[512];
    DWORD length; /* the room on the way in, the data's length on the way out */
} Buffer;

/* Buffers start as copies of this, because a call replaces the length with that of its data. After
   a SHA-256 digest the length is 32, and reusing that buffer as it stands would offer the next
   call 32 bytes of room instead of 512. */
static const Buffer kEmptyBuffer = {{0}, sizeof kEmptyBuffer.bytes};

static DWORD connectToFirstToken(HANDLE* card)
{
    char names[1024] = "";
    DWORD length = sizeof names;
    DWORD count = 0;
    const char* first = NULL;

    TRY(QKListReaders(names, &length, &count));
    /* The names stand end to end, each with its terminator, and an empty one ends the list. For
       "A", "BC" and the empty name, the loop visits offsets 0 and 2 and stops at 5. */
    for (const char* name = names; *name; name += strlen(name) + 1) {
        DWORD state = 0;
        TRY(QKGetDevState(name, &state));
        printf("Reader \"%s\": %s\n", name, state == QK_STATE_PRESENT ? "token present" : "empty");
        /* The loop goes on after the first find, so that every reader is listed. */
        if (state == QK_STATE_PRESENT && !first)
            first = name;
    }
    if (!first) {
        fprintf(stderr, "No token is attached.\n");
        return QK_ERR_GENERAL;
    }
    /* first points into names, so the connection has to be made before this function returns. */
    TRY(QKConnectDev(first, card));
    return ERROR_SUCCESS;
}

static DWORD showDevice(HANDLE card)
{
    QK_DEVICEINFO info = {0};
    TRY(QKGetDeviceInfo(card, &info));

    printf("Connected: serial ");
    for (size_t i = 0; i < sizeof info.devInfo.byDevId; ++i)
        printf("%02X", info.devInfo.byDevId[i]);
    printf(", version %04lX, %lu of %lu bytes free\n", (unsigned long)info.devInfo.dwCosVersion,
           (unsigned long)info.devInfo.dwFreeSize, (unsigned long)info.devInfo.dwTotalSize);
    return ERROR_SUCCESS;
}

static DWORD logIn(HANDLE card)
{
    DWORD flags = 0;
    DWORD triesLeft = 0;

    TRY(QKGetHWApp(card, &flags));
    if (flags == QK_HWAPP_NO_MF) {
        /* The user PIN set here is the one verified below, so a blank token and a formatted one go
           on along the same path. */
        const QK_FORMATINFO format = {"Example token", SO_PIN, 10, USER_PIN, 10, 0};
        TRY(QKFormat(card, format));
        printf("Formatted the blank token\n");
    }
    TRY(QKVerifyUserPin(card, USER_PIN, &triesLeft));
    printf("Verified the user PIN\n");
    return ERROR_SUCCESS;
}

static DWORD prepareKey(HANDLE card)
{
    DWORD content = 0;
    /* The result is kept instead of going straight to TRY, because a missing container is expected
       on a first run. Any other failure still ends the function through TRY in the else branch. */
    const DWORD lookup = QKGetContainerParam(card, CONTAINER, &content);
    if (lookup == QK_ERR_CONTAINER_NOT_FOUND) {
        TRY(QKCreateContainer(card, CONTAINER));
        printf("Created the container \"%s\"\n", CONTAINER);
    } else {
        TRY(lookup);
    }

    /* A bit test, since content may have other bits set as well. A key that is found is used
       again, so later runs sign with the same one. */
    if (content & QK_CON_SIGN_RSA2048) {
        printf("Found the RSA-2048 key of an earlier run\n");
    } else {
        TRY(QKGenRSAEx(card, CONTAINER, AT_SIGNATURE, 2048));
        printf("Generated an RSA-2048 key on the token\n");
    }
    return ERROR_SUCCESS;
}

static DWORD signAndVerify(HANDLE card, Buffer* signature)
{
    Buffer digest = kEmptyBuffer;
    Buffer digestInfo = kEmptyBuffer;
    Buffer recovered = kEmptyBuffer;

    /* The 1 taken off is the string's terminating zero: 18 of the 19 bytes are hashed, the same 18
       that useToken saves as the message. */
    TRY(QKHashData(QK_HASH_SHA256, (const BYTE*)MESSAGE, sizeof MESSAGE - 1, digest.bytes, &digest.length));
    /* PKCS #1 signatures cover a DigestInfo, which names the hash ahead of the digest: for
       SHA-256, 19 bytes and then the 32 of the digest, 51 in all. A signature of the bare digest
       would fail the openssl command that useToken prints. */
    TRY(QKHashPadding(card, QK_HASH_SHA256, digest.bytes, digest.length, digestInfo.bytes,
                      &digestInfo.length));
    TRY(QKRSASign(card, CONTAINER, AT_SIGNATURE, RSA_PKCS1_PADDING, digestInfo.bytes, digestInfo.length,
                  signature->bytes, &signature->length));
    printf("Signed the message's SHA-256 digest: %lu bytes\n", (unsigned long)signature->length);

    /* Verification delivers what was signed; it is the caller who compares. */
    TRY(QKRSAVerify(card, CONTAINER, AT_SIGNATURE, RSA_PKCS1_PADDING, signature->bytes, signature->length,
                    recovered.bytes, &recovered.length));
    /* The lengths are compared first, so that a shorter result that matches only the beginning
       does not pass. */
    if (recovered.length != digestInfo.length ||
        memcmp(recovered.bytes, digestInfo.bytes, recovered.length) != 0) {
        fprintf(stderr, "The signature is wrong.\n");
        return QK_ERR_CRYPT_FAILED;
    }
    printf("Verified the signature\n");
    return ERROR_SUCCESS;
}

static DWORD save(const char* folder, const char* name, const void* bytes, size_t length)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, name);

    FILE* file = fopen(path, "wb");
    const int isWritten = file && fwrite(bytes, 1, length, file) == length;
    /* fclose stands first so that the file is closed even after a short write. Its own result
       counts because buffered bytes may reach the disk only then, and a full disk may show only
       there. */
    if ((file && fclose(file) != 0) || !isWritten) {
        perror(path);
        return QK_ERR_GENERAL;
    }
    return ERROR_SUCCESS;
}

static DWORD useToken(HANDLE card, const char* folder)
{
    Buffer signature = kEmptyBuffer;
    Buffer publicKey = kEmptyBuffer;

    TRY(showDevice(card));
    TRY(logIn(card));
    TRY(prepareKey(card));
    TRY(signAndVerify(card, &signature));
    TRY(QKExportRSAPubKey(card, CONTAINER, AT_SIGNATURE, publicKey.bytes, &publicKey.length));

    /* Files are written only once all the work with the key is done, so a failure on the token up
       to here leaves those of an earlier run untouched. */
    TRY(save(folder, "public-key.der", publicKey.bytes, publicKey.length));
    TRY(save(folder, "message.txt", MESSAGE, sizeof MESSAGE - 1));
    TRY(save(folder, "signature.bin", signature.bytes, signature.length));
    printf("\nTo check it without this library, in %s:\n", folder);
    printf("  openssl dgst -sha256 -verify public-key.der -signature signature.bin message.txt\n");
    return ERROR_SUCCESS;
}

/* The transaction keeps other programs' commands from falling between ours. */
static DWORD useTokenAlone(HANDLE card, const char* folder)
{
    TRY(QKBeginTransaction(card));
    /* The result is kept instead of going to TRY, which would return at once on a failure and
       leave the transaction open. */
    const DWORD result = useToken(card, folder);
    TRY(QKEndTransaction(card));
    return result;
}

int main(int argc, char** argv)
{
    HANDLE card = NULL;
    DWORD result = connectToFirstToken(&card);
    if (result == ERROR_SUCCESS)
        result = useTokenAlone(card, argc > 1 ? argv[1] : ".");
    if (card)
        QKDisconnectDev(card);
    /* The result is reduced to 0 or 1 because an exit status on Linux keeps only the low 8 bits: a
       code such as 0x100 would read as success. */
    return result == ERROR_SUCCESS ? 0 : 1;
}
