// The card's commands, family by family. Dispatch.cpp says which bytes lead to which.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Card.h"

namespace qk::sim {

using Handler = Reply(Card& card, const Command& command);

// Files.cpp
Handler createFile;
Handler selectFile;
Handler activateFile;
Handler deleteFile;
Handler readBinary;
Handler updateBinary;

// Device.cpp
Handler getData;
Handler getChallenge;
Handler readClock;
Handler accessReservedSection;

// Pins.cpp
Handler writeKey;
Handler verifyPlain;
Handler verifyEnciphered;
Handler changePin;
Handler changePaddedPin;
Handler unlockPin;
Handler authenticateDevice;

// RsaKeys.cpp
Handler generateRsaKey;
Handler runRsaPublicKey;
Handler runRsaPrivateKey;
Handler exportRsaKeyPair;
Handler receiveRsaKeyPair;
Handler installRsaKeyPair;

// Sm2Keys.cpp
Handler generateSm2KeyPair;
Handler calculateZ;
Handler signWithSm2;
Handler verifyWithSm2;
Handler encryptWithSm2;
Handler decryptWithSm2;
Handler importTemporaryKey;
Handler exchangeKey;
Handler exportSessionKey;
Handler importSessionKey;
Handler importSm2KeyUnderSm1;
Handler importSm2KeyUnderSm4;

// Ciphers.cpp
Handler manageSm1Key;
Handler manageSsf33Key;
Handler manageSm4Key;
Handler runSm1Ecb;
Handler runSm1Cbc;
Handler runSsf33Ecb;
Handler runSm4Ecb;
Handler digestWithSm3;

// Display.cpp
Handler showMessage;
Handler loadMatrix;
Handler writeCell;

}  // namespace qk::sim
