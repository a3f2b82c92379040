#include "csv_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabload {

std::optional<std::string> CsvProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) != 0))
        return "--csv " + path + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "--csv must name a regular file (a pipe or a device cannot be read twice): " + path;
    return std::nullopt;
}

}  // namespace tabload
