// SM2 signatures and encryption in the card's forms: a signature is r, s; a ciphertext is C1, C2, C3.
#pragma once

#include "sim/card/Bytes.h"

namespace qk::sim {

Bytes sm2Sign(View privateKey, View digest);
bool sm2Verify(View point, View digest, View signature);

Bytes sm2Encrypt(View point, View plaintext);
Bytes sm2Decrypt(View privateKey, View ciphertext);

}  // namespace qk::sim
