// Test helper: records every event that reaches one named log4cplus logger
// while the capture lives, with its level, message and source location.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

namespace test_support {

struct LoggedEvent {
  std::string logger;
  log4cplus::LogLevel level;
  std::string message;
  std::string file;
  int line;
  std::string function;
};

// Attaches a RecordingAppender to the named logger when built and detaches it when destroyed, so
// only events logged during the capture's lifetime are kept.
class LogCapture {
 public:
  explicit LogCapture(const std::string& loggerName)
      : logger(log4cplus::Logger::getInstance(loggerName)),
        recorded(std::make_shared<std::vector<LoggedEvent>>()),
        appender(new RecordingAppender(recorded)) {
    logger.addAppender(appender);
  }
  ~LogCapture() { logger.removeAppender(appender); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The reference stays valid while the capture lives, but further logging appends to the vector
  // and may invalidate iterators taken earlier.
  const std::vector<LoggedEvent>& events() const { return *recorded; }

 private:
  class RecordingAppender : public log4cplus::Appender {
   public:
    explicit RecordingAppender(std::shared_ptr<std::vector<LoggedEvent>> into)
        : into(std::move(into)) {}
    // Calling destructorImpl here lets the log4cplus base close the appender while the derived
    // object still exists.
    ~RecordingAppender() override { destructorImpl(); }
    void close() override {}

   protected:
    // Each event is copied into a LoggedEvent in arrival order, so events() lists them oldest
    // first.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
      into->push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage(),
                       event.getFile(), event.getLine(), event.getFunction()});
    }

   private:
    std::shared_ptr<std::vector<LoggedEvent>> into;
  };

  log4cplus::Logger logger;
  // Shared with the appender, so the vector lives as long as either one still holds it.
  std::shared_ptr<std::vector<LoggedEvent>> recorded;
  log4cplus::SharedAppenderPtr appender;
};

}  // namespace test_support
