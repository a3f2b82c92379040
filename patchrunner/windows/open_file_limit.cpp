#include "open_file_limit.h"

namespace patchrunner {

// Windows limits handles per process only far beyond what a deep tree needs.
struct OpenFileLimitRaised::Saved {};

OpenFileLimitRaised::OpenFileLimitRaised() = default;
OpenFileLimitRaised::~OpenFileLimitRaised() = default;

}  // namespace patchrunner
