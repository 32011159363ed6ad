// The current working directory as the user knows it.
#pragma once

#include <string>

#include "errtext.h"

// `PWD` when it is absolute and names the current folder (same device and
// inode), kept exactly as written; else the system's path. Fails with
// "stat .: <reason>" when the current folder cannot be examined, or
// "getwd: <reason>" when the system cannot give its path.
struct CwdResult {
    std::string path;
    Error err;
};
CwdResult currentDir();
