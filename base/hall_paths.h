// Paths of the hall program, from the hall's configuration file "qoan.ini" in the system
// folder (platform/sys/folders.h), section [SYSTEM], key ExePath. The file holds GBK bytes;
// the texts here are UTF-8 paths with '/' separators.
#pragma once

#include <string>

// The hall's configuration file: the system folder followed by "qoan.ini".
std::string GetHallIniFile();

// [SYSTEM] ExePath (at most 259 bytes of it), as UTF-8; empty when the file or key is missing.
std::string GetHallExePath();

// The folder of GetHallExePath with its trailing '/'; empty when the path names no folder.
std::string GetHallFolder();

// GetHallFolder followed by "Share/advert/domain.dat"; empty when there is no hall folder.
std::string GetAdvertDomainFile();
