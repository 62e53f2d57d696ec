// What the simulator's own tests share: the transport without the library, and a small file tree.
#pragma once

#include "support/Process.h"
#include "support/TokenFixture.h"

#include <qk/transport.h>

namespace qk::test {

/// An export of the simulator that the library has loaded.
#define TRANSPORT(name) transportModule().find<decltype(name)>(#name)
const platform::Module& transportModule();

#define ASSERT_OK(result) ASSERT_EQ(result, DWORD{ERROR_SUCCESS})
#define EXPECT_OK(result) EXPECT_EQ(result, DWORD{ERROR_SUCCESS})

constexpr BYTE kUserPinValue[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr BYTE kSoPinValue[] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};

/// Creating and deleting in it need the user PIN.
constexpr WORD kKeyDf = 0x6F04;
constexpr WORD kPrivateEf = 0x7F30;
constexpr WORD kPublicEf = 0x7F40;

/// The reply's data and its status word, in hexadecimal.
std::string send(HANDLE hDev, const Bytes& apdu);

/// A command, and the reply that it must get. Blanks do not count.
struct Step {
    std::string command;
    std::string reply = "9000";
};

void play(HANDLE hDev, const std::vector<Step>& steps);

/// Builds and activates a master file with a user PIN and an SO PIN of three tries each and a
/// device-authentication key, and below it kKeyDf.
void personalise(HANDLE hDev);

DWORD presentUserPin(HANDLE hDev);

/// Presents the user PIN and makes kPublicEf and kPrivateEf anew, for use as the library's are.
void createKeyFiles(HANDLE hDev, DWORD publicSize, DWORD privateSize, DWORD privateType = QK_EFTYPE_PRIKEY);

DWORD writeCurrentEf(HANDLE hDev, const Bytes& data, DWORD offset = 0);
DWORD writeEf(HANDLE hDev, DWORD id, const Bytes& data);

/// Empty when the card refuses.
Bytes readEf(HANDLE hDev, DWORD id);

}  // namespace qk::test
