// A container's RSA key files.
#pragma once

#include "api/Containers.h"
#include "api/QK_Encrypt_RSA_Object.h"

namespace qk {

/// The public key of a key pair that the container's record shows; QK_ERR_KEY_NOT_FOUND otherwise, and
/// when its file holds no modulus.
mn_RSA_pub_st QK_LoadContainerPubKey(Container& container, DWORD keySpec);

/// Notes a new RSA key in the image of a container in use; the old certificate does not belong to it.
void markNewRsaKey(Container& container, DWORD keySpec);

/// Fills the two key EFs, which exist.
void QK_WriteRsaKeyEFs(const Container& container, DWORD keySpec, const mncsp_rsa_st& key);

}  // namespace qk
