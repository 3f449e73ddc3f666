// The machine id the client reports to the server: the hardware addresses of the machine's
// wired Ethernet adapters in hex, or, on a machine without one, a random id kept in the
// hall's configuration file ([SYSTEM] UniqueID of "qoan.ini", see hall_paths.h).
#pragma once

#include <cstdint>

// Size of the address area GetEthernetAddresses fills; 21 addresses of 6 bytes fit.
constexpr int kEthernetAreaSize = 128;
constexpr int kMachineIdSize = 32;  // 31 characters and the NUL

// Writes the 6-byte address of each wired Ethernet adapter, in the system's order, into the
// 128-byte area; adapters beyond the 21st are left out. The count written, or -1 when the
// adapter list cannot be read or holds none.
int GetEthernetAddresses(uint8_t* target);

// Fills id (32 bytes) with the machine id: the first 31 hex digits of the whole address area
// when an adapter exists (12 digits per adapter, zero digits after the last); else UniqueID
// of the hall's file, trimmed; when that is empty, 30 new random hex digits, which are stored
// there for the next run.
void GetMachineId(char* id);
