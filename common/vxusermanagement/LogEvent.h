// Logging for the user model: each event names a fixed source location, so
// the log reads the same whatever the build layout or line numbering.
#pragma once

#include <string>

#include <log4cplus/logger.h>

namespace kelvora {
namespace user {

struct LogLocation {
  const char* file;
  int line;
  const char* function;
};

// Hands the event to the logger when its level is enabled there.
inline void logEvent(const log4cplus::Logger& logger, log4cplus::LogLevel level,
                     const std::string& message, const LogLocation& where) {
  if (logger.isEnabledFor(level)) {
    logger.forcedLog(level, message, where.file, where.line, where.function);
  }
}

}  // namespace user
}  // namespace kelvora
