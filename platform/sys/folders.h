// Program and system folders, and resolving names from outside inside a folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Folder of the running executable (/proc/self/exe), with a trailing '/'.
std::string ProgramFolder();

// The folder that stands in for the Windows system folder (where "qoan.ini" lives): one
// process-wide setting, by default $XDG_CONFIG_HOME, or ~/.config when that is unset, empty
// or relative. Always returned with a trailing '/'. Setting "" returns to the default.
std::string SystemFolder();
void SetSystemFolder(const std::string& folder);

// Resolves a relative `name` inside `folder`: '\' counts as '/', each existing component is
// matched ignoring letter case (an exact match wins), components that do not exist yet are
// kept as given (so a file can be created); '.' and empty components are dropped. Refuses
// (false) an empty or absolute name, one with nothing but '.' components, a '..' component,
// or a path that a symbolic link leads out of the folder (or a dangling link). On success
// `out` holds folder (with '/') + the resolved relative path. `name` is UTF-8, like the file
// names (convert GBK first: a GBK trail byte may be '\').
bool ResolveInFolder(const std::string& folder, std::string_view name, std::string* out);

}  // namespace platform
