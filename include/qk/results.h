/* Result codes. 0 is success. A code of the transport library may have any other value and reaches the
 * caller unchanged. */
#ifndef QK_RESULTS_H
#define QK_RESULTS_H

#include "types.h"

/* Windows system codes. */
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0U
#define ERROR_INVALID_FUNCTION 1U   /* the device name is not in this process's device table */
#define ERROR_INVALID_HANDLE 6U     /* the connection record could not be allocated */
#define ERROR_NOT_ENOUGH_MEMORY 8U  /* the output buffer is too short, or an allocation failed */
#define ERROR_INVALID_DATA 13U      /* the device serial text cannot be read */
#define ERROR_INVALID_DRIVE 15U     /* the card has no reserved sections, so no device serial text */
#define ERROR_INVALID_PARAMETER 87U /* a null pointer, or a length or identifier out of range */
#define ERROR_MORE_DATA 234U        /* the output buffer is too short, where a function says so */
#endif

#define QK_ERR_SECTION_BUFFER 0x2075U /* the buffer is smaller than the reserved section */

#define QK_ERR_ARGUMENT_RANGE 0x88000001U      /* an argument of a card-level routine is out of range */
#define QK_ERR_DELDF_TRANSPORT 0x88000007U     /* the transport failed while a DF was being deleted */
#define QK_ERR_GENERAL 0x88000008U             /* a system step failed, or stored data is inconsistent */
#define QK_ERR_CRYPT_FAILED 0x88000020U        /* a cryptographic step, padding or signature check failed */
#define QK_ERR_DATA_LENGTH 0x88000021U         /* the input length does not fit the RSA key */
#define QK_ERR_CREATE_MF 0x88000030U           /* the card refused to create the master file */
#define QK_ERR_ACTIVATE_MF 0x88000031U         /* the card refused to activate the master file */
#define QK_ERR_DELETE_MF 0x88000032U           /* the card refused to delete the master file */
#define QK_ERR_CREATE_DF 0x88000033U           /* the card refused to create a DF */
#define QK_ERR_CREATE_EF 0x88000034U           /* the card refused to create an EF */
#define QK_ERR_MF_NOT_FOUND 0x88000035U        /* the token is not formatted */
#define QK_ERR_DF_NOT_FOUND 0x88000036U        /* no such DF */
#define QK_ERR_FILE_NOT_FOUND 0x88000037U      /* no such EF, or no rights record for a user file */
#define QK_ERR_FILE_EXISTS 0x88000038U         /* the EF exists already */
#define QK_ERR_NO_SPACE 0x88000039U            /* the card is full, or all 8 container slots are in use */
#define QK_ERR_DATA_CORRUPT 0x8800003AU        /* data on the card is outside its valid range */
#define QK_ERR_WRITE_KEY 0x8800003BU           /* the card refused to write a key */
#define QK_ERR_PIN_INCORRECT 0x8800003DU       /* wrong PIN; tries are left */
#define QK_ERR_PIN_LOCKED 0x8800003EU          /* the PIN is blocked */
#define QK_ERR_READ_FILE 0x8800003FU           /* the card refused a read, or gave too few bytes */
#define QK_ERR_WRITE_FILE 0x88000040U          /* the card refused a write */
#define QK_ERR_RSA_KEY 0x88000041U             /* an RSA key file or key size is not as required */
#define QK_ERR_LABEL 0x88000042U               /* the label is empty or longer than 32 characters */
#define QK_ERR_SECURITY_STATUS 0x88000043U     /* the operation needs a PIN that has not been presented */
#define QK_ERR_CARD_RESPONSE 0x88000044U       /* an unexpected status word, or a reply of the wrong length */
#define QK_ERR_ALG_NOT_SUPPORTED 0x88000046U   /* the card or the container lacks the algorithm */
#define QK_ERR_CONTAINER_EXISTS 0x88000050U    /* a container of that name exists already */
#define QK_ERR_KEY_NOT_FOUND 0x88000052U       /* the container holds no such key pair */
#define QK_ERR_P12_PLATFORM 0x88000063U        /* this version of Windows cannot open PKCS #12 data */
#define QK_ERR_P12_KEY_EXPORT 0x88000064U      /* the PKCS #12 data holds no usable certificate and key */
#define QK_ERR_P12_IMPORT 0x88000065U          /* the PKCS #12 data is damaged, or the password wrong */
#define QK_ERR_RIGHTS_TABLE_FULL 0x88000066U   /* all 50 rights records of user files are in use */
#define QK_ERR_NOT_CACHED 0x88000067U          /* nothing is cached for this token */
#define QK_ERR_CONTAINER_NOT_FOUND 0x88000068U /* no container has that name */

/* dwKeySpec is neither AT_KEYEXCHANGE nor AT_SIGNATURE: from QKWriteSM2Key and QKWriteSM2PubKey. The other
 * functions that check it, the RSA ones among them, give ERROR_INVALID_PARAMETER. */
#define QK_ERR_INVALID_KEYSPEC 0xE0020002U
#define QK_ERR_TRANSPORT_LOAD 0xE0020007U /* the transport library is missing or incomplete */
#define QK_ERR_SIGN_PENDING 0xE0020019U   /* the holder has not yet confirmed on the device */
#define QK_ERR_SIGN_REJECTED 0xE002001AU  /* the holder refused on the device */

#define QK_ERR_SESSION_KEY_TYPE 0x801000A8U      /* the session key is not SSF33, SCB2 or SM4 */
#define QK_ERR_TEMPKEY_BUFFER 0x801000AAU        /* the buffer is smaller than the temporary SM2 key */
#define QK_ERR_KEY_FILE_SIZE 0x801000ADU         /* the EF does not have the size of an RSA key file */
#define QK_ERR_SM2_KEY_LENGTH 0x801000B3U        /* an SM2 private key must have 32 bytes */
#define QK_ERR_KEY_LENGTH 0x801000BAU            /* device flag 1: the key length does not fit its type */
#define QK_ERR_KEY_TYPE 0x801000C2U              /* device flag 1: only key types 1 and 2 can be stored */
#define QK_ERR_RSA2048_NOT_SUPPORTED 0x801000C5U /* the card cannot generate 2048-bit keys */
#define QK_ERR_DELETE_RIGHT 0x801069F1U          /* deleting this user file needs a PIN */
#define QK_ERR_NOT_SUPPORTED 0x80106AF0U         /* the card or the transport lacks this operation */

#endif
