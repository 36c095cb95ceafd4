// In-memory wiring for the tests of the generated services: a connection
// whose two directions are separate buffers, builders and readers of
// binary-protocol messages, a scripted server that answers each call with a
// hand-built reply, a recorder of the processor's event-handler hooks, and a
// protocol that reads a record's IDL declaration off what it writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>

namespace service_test {

using apache::thrift::protocol::TMessageType;

// Bytes written by hand, e.g. bytes({0x0C, 0x00, 0x01, 0x00, 0x00}).
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// Result-struct bodies in the binary protocol.
inline const std::string kEmptyStruct = bytes({0x00});
inline const std::string kUnauthorizedOnly = bytes({0x0C, 0x00, 0x01, 0x00, 0x00});

// One connection, seen from the client: what it writes collects in one
// buffer, what it reads comes from bytes the test supplies. A read that
// finds nothing waits up to readWait for more and then reports the end of
// the connection, as a closed socket would.
class TestConnection : public apache::thrift::transport::TVirtualTransport<TestConnection> {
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
    if (onFlush)
      onFlush(*this);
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
inline std::string encoded(const std::function<void(apache::thrift::protocol::TProtocol&)>& write) {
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

// The body of a T_EXCEPTION message: the TApplicationException it carries.
inline std::string exceptionBody(const apache::thrift::TApplicationException& x) {
  return encoded([&](apache::thrift::protocol::TProtocol& p) { x.write(&p); });
}

// The header of the message at the front of the bytes, and what follows it.
struct SplitMessage {
  MessageHeader header;
  std::string body;
};

inline SplitMessage splitMessage(const std::string& data) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  SplitMessage out;
  binaryOver(buffer)->readMessageBegin(out.header.name, out.header.type, out.header.seqid);
  out.body = buffer->getBufferAsString();
  return out;
}

// The TApplicationException that the body of a T_EXCEPTION message carries.
inline apache::thrift::TApplicationException applicationException(const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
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
  if (handled)
    *handled = result;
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

// A protocol that keeps, instead of bytes, what a write tells it: the message
// header, the name of the outermost struct, and for each of its fields the
// id, the name and the IDL type. Types are told apart as the wire tells them
// (i8 by the byte write, binary by the binary write), a nested struct by the
// name it begins with, a list by its element type (a list of structs by its
// first element's name, so give such lists one element).
class DeclarationRecorder : public apache::thrift::protocol::TVirtualProtocol<DeclarationRecorder> {
 public:
  struct Field {
    int16_t id;
    std::string name;
    std::string type;
  };

  std::string message;  // "call logon", "oneway logon" or "other logon"
  std::string structName;
  std::vector<Field> fields;

  DeclarationRecorder()
      : TVirtualProtocol(std::make_shared<apache::thrift::transport::TMemoryBuffer>()) {}

  uint32_t writeMessageBegin(const std::string& name, const TMessageType type, const int32_t) {
    message = (type == apache::thrift::protocol::T_CALL     ? "call "
               : type == apache::thrift::protocol::T_ONEWAY ? "oneway "
                                                            : "other ") +
              name;
    return 0;
  }
  uint32_t writeMessageEnd() { return 0; }
  uint32_t writeStructBegin(const char* name) {
    if (depth_ == 0)
      structName = name;
    if (depth_ == 1)
      resolve(name);
    ++depth_;
    return 0;
  }
  uint32_t writeStructEnd() {
    --depth_;
    return 0;
  }
  uint32_t writeFieldBegin(const char* name, const apache::thrift::protocol::TType,
                           const int16_t id) {
    if (depth_ == 1) {
      fields.push_back({id, name, ""});
      pending_ = true;
    }
    return 0;
  }
  uint32_t writeFieldEnd() { return 0; }
  uint32_t writeFieldStop() { return 0; }
  uint32_t writeListBegin(const apache::thrift::protocol::TType element, const uint32_t size) {
    if (depth_ != 1)
      return 0;
    resolve("list<");
    if (element == apache::thrift::protocol::T_STRUCT && size > 0) {
      pending_ = true;  // named by the first element
    } else {
      fields.back().type += codeName(element);
    }
    return 0;
  }
  uint32_t writeListEnd() {
    if (depth_ == 1)
      fields.back().type += ">";
    pending_ = false;
    return 0;
  }
  uint32_t writeSetBegin(const apache::thrift::protocol::TType, const uint32_t) {
    return resolve("set");
  }
  uint32_t writeSetEnd() { return 0; }
  uint32_t writeMapBegin(const apache::thrift::protocol::TType,
                         const apache::thrift::protocol::TType, const uint32_t) {
    return resolve("map");
  }
  uint32_t writeMapEnd() { return 0; }
  uint32_t writeBool(const bool) { return resolve("bool"); }
  uint32_t writeByte(const int8_t) { return resolve("i8"); }
  uint32_t writeI16(const int16_t) { return resolve("i16"); }
  uint32_t writeI32(const int32_t) { return resolve("i32"); }
  uint32_t writeI64(const int64_t) { return resolve("i64"); }
  uint32_t writeDouble(const double) { return resolve("double"); }
  uint32_t writeString(const std::string&) { return resolve("string"); }
  uint32_t writeBinary(const std::string&) { return resolve("binary"); }

 private:
  uint32_t resolve(const std::string& type) {
    if (depth_ == 1 && pending_) {
      fields.back().type += type;
      pending_ = false;
    }
    return 0;
  }
  static std::string codeName(apache::thrift::protocol::TType type) {
    switch (type) {
      case apache::thrift::protocol::T_BOOL:
        return "bool";
      case apache::thrift::protocol::T_BYTE:
        return "i8";
      case apache::thrift::protocol::T_I16:
        return "i16";
      case apache::thrift::protocol::T_I32:
        return "i32";
      case apache::thrift::protocol::T_I64:
        return "i64";
      case apache::thrift::protocol::T_STRING:
        return "string";
      case apache::thrift::protocol::T_STRUCT:
        return "struct";
      default:
        return "type" + std::to_string(type);
    }
  }

  int depth_ = 0;
  bool pending_ = false;
};

// "Name { 1: i32 a, 2: optional string b }" from a struct name and fields;
// the ids in `optional` get the keyword.
inline std::string declarationText(const std::string& name,
                                   const std::vector<DeclarationRecorder::Field>& fields,
                                   const std::set<int16_t>& optional = {}) {
  std::string out = name + " {";
  const char* separator = " ";
  for (const auto& f : fields) {
    out += separator + std::to_string(f.id) + ": " + (optional.count(f.id) ? "optional " : "") +
           f.type + " " + f.name;
    separator = ", ";
  }
  return out + " }";
}

template <class T>
DeclarationRecorder recordWrite(const T& obj) {
  DeclarationRecorder recorder;
  obj.write(&recorder);
  return recorder;
}

// The IDL declaration of a record type, read off two writes: a fresh record
// writes its fields of default requiredness, and `fill` must set every
// optional field's flag (and give each list of structs one element); a field
// that only the filled record writes is optional.
template <class T>
std::string declarationOf(const std::function<void(T&)>& fill = nullptr) {
  std::set<int16_t> always;
  for (const auto& f : recordWrite(T()).fields)
    always.insert(f.id);
  T filled;
  if (fill)
    fill(filled);
  const DeclarationRecorder all = recordWrite(filled);
  std::set<int16_t> optional;
  for (const auto& f : all.fields) {
    if (!always.count(f.id))
      optional.insert(f.id);
  }
  return declarationText(all.structName, all.fields, optional);
}

// The fields a method's _result holder can carry, one write per flag:
// success where the method has a result, then its declared exceptions.
template <class R, class = void>
struct HasSuccess : std::false_type {};
template <class R>
struct HasSuccess<R, std::void_t<decltype(std::declval<R&>().__isset.success)>> : std::true_type {};
template <class R, class = void>
struct HasUa : std::false_type {};
template <class R>
struct HasUa<R, std::void_t<decltype(std::declval<R&>().__isset.ua)>> : std::true_type {};
template <class R, class = void>
struct HasSude : std::false_type {};
template <class R>
struct HasSude<R, std::void_t<decltype(std::declval<R&>().__isset.sude)>> : std::true_type {};

template <class Result>
std::string resultDeclarationOf() {
  std::string name;
  std::vector<DeclarationRecorder::Field> fields;
  auto take = [&](const Result& r) {
    DeclarationRecorder recorded = recordWrite(r);
    name = recorded.structName;
    fields.insert(fields.end(), recorded.fields.begin(), recorded.fields.end());
  };
  if constexpr (HasSuccess<Result>::value) {
    Result r;
    r.__isset.success = true;
    take(r);
  }
  if constexpr (HasUa<Result>::value) {
    Result r;
    r.__isset.ua = true;
    take(r);
  }
  if constexpr (HasSude<Result>::value) {
    Result r;
    r.__isset.sude = true;
    take(r);
  }
  return declarationText(name, fields);
}

// What a client's send of one call writes: "call logon: <_pargs declaration>".
template <class Client>
std::string callDeclarationOf(const std::function<void(Client&)>& send) {
  auto recorder = std::make_shared<DeclarationRecorder>();
  Client client(recorder);
  send(client);
  return recorder->message + ": " + declarationText(recorder->structName, recorder->fields);
}

}  // namespace service_test
