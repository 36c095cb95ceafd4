// The event-handler hooks a generated processor calls: a recorder to set as
// its event handler, and the hook lists a call is expected to leave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <thrift/TProcessor.h>

namespace service_test {

// Records the hooks a processor calls, each as "hook function-name", and
// checks that every hook gets the context that getContext handed out.
class HookRecorder : public apache::thrift::TProcessorEventHandler {
 public:
  std::vector<std::string> calls;
  uint32_t bytesRead = 0;
  uint32_t bytesWritten = 0;
  bool contextMismatch = false;

  void* getContext(const char* fn, void*) override {
    calls.push_back(std::string("getContext ") + fn);
    return &marker_;
  }
  void freeContext(void* ctx, const char* fn) override { record("freeContext", ctx, fn); }
  void preRead(void* ctx, const char* fn) override { record("preRead", ctx, fn); }
  void postRead(void* ctx, const char* fn, uint32_t n) override {
    record("postRead", ctx, fn);
    bytesRead = n;
  }
  void preWrite(void* ctx, const char* fn) override { record("preWrite", ctx, fn); }
  void postWrite(void* ctx, const char* fn, uint32_t n) override {
    record("postWrite", ctx, fn);
    bytesWritten = n;
  }
  void handlerError(void* ctx, const char* fn) override { record("handlerError", ctx, fn); }

 private:
  void record(const char* hook, void* ctx, const char* fn) {
    if (ctx != &marker_)
      contextMismatch = true;
    calls.push_back(std::string(hook) + " " + fn);
  }
  int marker_ = 0;
};

// The six hooks of a call that was answered with a reply, in order.
inline std::vector<std::string> hooksOfReply(const std::string& fn) {
  return {"getContext " + fn, "preRead " + fn,   "postRead " + fn,
          "preWrite " + fn,   "postWrite " + fn, "freeContext " + fn};
}

// The five hooks of a call whose handler failed, in order.
inline std::vector<std::string> hooksOfHandlerError(const std::string& fn) {
  return {"getContext " + fn, "preRead " + fn, "postRead " + fn, "handlerError " + fn,
          "freeContext " + fn};
}

}  // namespace service_test
