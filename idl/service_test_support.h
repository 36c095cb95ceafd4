// In-memory wiring for the tests of the generated services: a connection
// whose two directions are separate buffers, builders and readers of
// binary-protocol messages, a scripted server that answers each call with a
// hand-built reply, and a recorder of the processor's event-handler hooks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>

namespace service_test {

using apache::thrift::protocol::TMessageType;

// Bytes written by hand, e.g. bytes({0x0C, 0x00, 0x01, 0x00, 0x00}).
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Result-struct bodies in the binary protocol.
inline const std::string kEmptyStruct = bytes({0x00});
inline const std::string kUnauthorizedOnly = bytes({0x0C, 0x00, 0x01, 0x00, 0x00});

// One connection, seen from the client: what it writes collects in one
// buffer, what it reads comes from bytes the test supplies. A read that
// finds nothing waits up to readWait for more and then reports the end of
// the connection, as a closed socket would.
class TestConnection
    : public apache::thrift::transport::TVirtualTransport<TestConnection> {
public:
  // Called at every flush of the client: a stand-in for the server.
  std::function<void(TestConnection&)> onFlush;
  std::chrono::milliseconds readWait{0};

  bool isOpen() const override { return true; }

  void supply(const std::string& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_ += data;
    changed_.notify_all();
  }

  std::string takeWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(written_);
    return out;
  }

  size_t bytesRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPos_;
  }

  size_t bytesUnread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return incoming_.size() - readPos_;
  }

  bool waitForBytesRead(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return readPos_ >= count; });
  }

  uint32_t read(uint8_t* buf, uint32_t len) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, readWait, [&] { return readPos_ < incoming_.size(); });
    const size_t n = std::min<size_t>(len, incoming_.size() - readPos_);
    incoming_.copy(reinterpret_cast<char*>(buf), n, readPos_);
    readPos_ += n;
    changed_.notify_all();
    return static_cast<uint32_t>(n);
  }

  void write(const uint8_t* buf, uint32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.append(reinterpret_cast<const char*>(buf), len);
  }

  void flush() override {
    if (onFlush) onFlush(*this);
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string incoming_;
  size_t readPos_ = 0;
  std::string written_;
};

struct MessageHeader {
  std::string name;
  TMessageType type;
  int32_t seqid;
};

inline std::shared_ptr<apache::thrift::protocol::TProtocol> binaryOver(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport);
}

// Bytes that a function writes through a binary protocol, e.g. a result
// struct built field by field.
inline std::string encoded(
    const std::function<void(apache::thrift::protocol::TProtocol&)>& write) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  write(*binaryOver(buffer));
  return buffer->getBufferAsString();
}

// A whole binary-protocol message: header, then the body as given.
inline std::string message(const std::string& name, TMessageType type, int32_t seqid,
                           const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  binaryOver(buffer)->writeMessageBegin(name, type, seqid);
  return buffer->getBufferAsString() + body;
}

// A message carrying a TApplicationException.
inline std::string exceptionMessage(const std::string& name, int32_t seqid,
                                    const apache::thrift::TApplicationException& x) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  auto protocol = binaryOver(buffer);
  protocol->writeMessageBegin(name, apache::thrift::protocol::T_EXCEPTION, seqid);
  x.write(protocol.get());
  protocol->writeMessageEnd();
  return buffer->getBufferAsString();
}

// The header of the message at the front of the bytes, and what follows it.
struct SplitMessage {
  MessageHeader header;
  std::string body;
};

inline SplitMessage splitMessage(const std::string& data) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(data.data()),
                static_cast<uint32_t>(data.size()));
  SplitMessage out;
  binaryOver(buffer)->readMessageBegin(out.header.name, out.header.type, out.header.seqid);
  out.body = buffer->getBufferAsString();
  return out;
}

// The TApplicationException that the body of a T_EXCEPTION message carries.
inline apache::thrift::TApplicationException applicationException(const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(body.data()),
                static_cast<uint32_t>(body.size()));
  apache::thrift::TApplicationException x;
  x.read(binaryOver(buffer).get());
  return x;
}

// A server stand-in that answers every call with a reply of the given type
// and body, under the call's name (or the name given) and sequence id. The
// headers of the calls are kept in order.
struct ScriptedServer {
  std::vector<MessageHeader> calls;
  std::vector<std::string> callBodies;

  void answerWith(TestConnection& connection, TMessageType type, const std::string& body,
                  const std::optional<std::string>& replyName = std::nullopt) {
    connection.onFlush = [this, type, body, replyName](TestConnection& c) {
      SplitMessage call = splitMessage(c.takeWritten());
      calls.push_back(call.header);
      callBodies.push_back(call.body);
      c.supply(message(replyName.value_or(call.header.name), type, call.header.seqid, body));
    };
  }
};

// Runs one message through a processor; returns what it wrote.
inline std::string serve(apache::thrift::TProcessor& processor, const std::string& request,
                         bool* handled = nullptr) {
  auto in = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  auto out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  in->write(reinterpret_cast<const uint8_t*>(request.data()),
            static_cast<uint32_t>(request.size()));
  const bool result = processor.process(binaryOver(in), binaryOver(out), nullptr);
  if (handled) *handled = result;
  return out->getBufferAsString();
}

// Runs a processor over every message in the bytes, one after the other;
// returns what it wrote for each.
inline std::vector<std::string> serveAll(apache::thrift::TProcessor& processor,
                                         const std::string& requests) {
  auto in = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  in->write(reinterpret_cast<const uint8_t*>(requests.data()),
            static_cast<uint32_t>(requests.size()));
  auto inProtocol = binaryOver(in);
  std::vector<std::string> replies;
  while (in->available_read() > 0) {
    auto out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    processor.process(inProtocol, binaryOver(out), nullptr);
    replies.push_back(out->getBufferAsString());
  }
  return replies;
}

// Wires a connection to a processor: every flush of the client serves the
// call written and supplies the reply.
inline void connectToProcessor(TestConnection& connection,
                               std::shared_ptr<apache::thrift::TProcessor> processor) {
  connection.onFlush = [processor](TestConnection& c) {
    c.supply(serve(*processor, c.takeWritten()));
  };
}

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
    if (ctx != &marker_) contextMismatch = true;
    calls.push_back(std::string(hook) + " " + fn);
  }
  int marker_ = 0;
};

// The six hooks of a call that was answered with a reply, in order.
inline std::vector<std::string> hooksOfReply(const std::string& fn) {
  return {"getContext " + fn, "preRead " + fn,  "postRead " + fn,
          "preWrite " + fn,   "postWrite " + fn, "freeContext " + fn};
}

// The five hooks of a call whose handler failed, in order.
inline std::vector<std::string> hooksOfHandlerError(const std::string& fn) {
  return {"getContext " + fn, "preRead " + fn, "postRead " + fn, "handlerError " + fn,
          "freeContext " + fn};
}

}  // namespace service_test
