// Files in the program folder: paths under it, existence, whole-file reading, and splitting a
// path into its title and extension. The folder itself is base/helpers.h's GetModuleDir.
#pragma once

#include <cstddef>
#include <string>

// Program folder (GetModuleDir) + name, the name resolved inside the folder (letter case ignored
// per level, '\' read as '/'); empty when the name is refused (absolute, or leads outside).
std::string MakeModulePath(const std::string& name);
// 1 when MakeModulePath(name) names an existing file or folder, else 0.
int FileExists(const std::string& name);

// Reads a whole file into a new buffer of length + 1 bytes whose last byte is 0 (free it with
// std::free); '\' in the path counts as '/'. Null for an empty path or a file that cannot be
// read (logged as "文件%s 打开失败!"); *length gets the byte count when not null.
char* LoadWholeFile(const std::string& path, size_t* length);

// Extension of the file name with its dot, lower-cased (ASCII); "" when it has none.
std::string SplitExtension(const std::string& path);
// File name without folder and extension.
std::string SplitTitle(const std::string& path);
