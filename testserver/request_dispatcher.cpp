/*
 * Answers one HTTP request. Wrong paths, wrong verbs and unreadable bodies get plain-text errors.
 * Otherwise the code reads the Thrift message name, asks the misbehaviour plan and the kept
 * replies, and runs the path's multiplexed processor over the body into a memory buffer. A planned
 * misbehaviour turns that reply into misbehavingAnswer's result, while an ordinary reply is
 * offered to the kept replies and sent as a 200. Each branch adds the request to the call log
 * exactly once before it returns.
 */
#include "testserver/request_dispatcher.h"

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <utility>

#include "testserver/admin_handler.h"
#include "testserver/cli_handler.h"
#include "testserver/misbehaving_answers.h"

namespace testserver {

const char* const kCliPath = "/thrift/cli/v1/binary";
const char* const kAdminPath = "/thrift/binary";

HttpResponse HttpResponse::plainText(unsigned status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.contentType = "text/plain";
  response.body = std::move(text);
  return response;
}

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;

std::shared_ptr<TMemoryBuffer> readBuffer(const std::string& body) {
  // OBSERVE makes the buffer read the body's own bytes without copying or owning them, so the body
  // must outlive every protocol built on it; the const_cast only meets the constructor's
  // signature.
  return std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(body.data())),
                                         static_cast<uint32_t>(body.size()),
                                         TMemoryBuffer::OBSERVE);
}

// A protocol that reads no string or list larger than the request itself.
std::shared_ptr<TBinaryProtocol> requestProtocol(const std::string& body) {
  auto size = static_cast<int32_t>(body.size());
  // The string and container size limits both equal the body length, so a 40-byte body that
  // announces a 100000-element list throws at the length check instead of allocating. Strict read
  // is off, so unversioned message headers are accepted too.
  return std::make_shared<TBinaryProtocol>(readBuffer(body), size, size, false, true);
}

std::shared_ptr<apache::thrift::TProcessor> processorFor(const std::string& path,
                                                         CallContext& context) {
  auto multiplexed = std::make_shared<apache::thrift::TMultiplexedProcessor>();
  if (path == kCliPath) {
    multiplexed->registerProcessor(
        "cli", std::make_shared<kelvora::thrift::cli::VantorixCLIServiceProcessor>(
                   std::make_shared<CliHandler>(context)));
  } else {
    multiplexed->registerProcessor("vx",
                                   std::make_shared<kelvora::thrift::VantorixServiceProcessor>(
                                       std::make_shared<AdminHandler>(context)));
  }
  return multiplexed;
}

}  // namespace

HttpAnswer RequestDispatcher::dispatch(const HttpRequest& request) {
  RecordedCall call;
  call.connection = request.connection;
  call.host = request.host;
  call.path = request.target;

  // The comparison is exact, so a target with a query string such as "?x=1" falls to 404.
  if (request.target != kCliPath && request.target != kAdminPath) {
    state_.calls.add(call);
    return HttpResponse::plainText(404, "Not Found\n");
  }
  if (request.verb != "POST") {
    state_.calls.add(call);
    return HttpResponse::plainText(405, "Method Not Allowed\n");
  }

  int32_t seqid = 0;
  try {
    TMessageType type;
    requestProtocol(request.body)->readMessageBegin(call.messageName, type, seqid);
  } catch (const std::exception&) {
    state_.calls.add(call);
    return HttpResponse::plainText(400, "Bad Request: not a Thrift binary message\n");
  }
  auto colon = call.messageName.find(':');
  if (colon != std::string::npos) {
    call.service = call.messageName.substr(0, colon);
    call.method = call.messageName.substr(colon + 1);
  } else {
    call.method = call.messageName;
  }

  // onCall counts this call before the kept-reply lookup, so calls answered from kept bytes still
  // advance the occurrence count.
  CallContext context{state_, call, state_.misbehaviour.onCall(call.messageName)};
  // This runs even when the call misbehaves, so a method that may change the database still
  // empties the store.
  auto prepared = state_.preparedReplies.find(request.target, request.body, call.method);
  if (prepared && !context.misbehaviour) {
    state_.calls.add(call);
    return PreparedReply{std::move(prepared)};
  }
  auto output = std::make_shared<TMemoryBuffer>();
  try {
    processorFor(request.target, context)
        ->process(requestProtocol(request.body), std::make_shared<TBinaryProtocol>(output),
                  nullptr);
  } catch (const std::exception&) {
    // The processor has written its exception reply where it could; a
    // message it could not even read leaves the output empty.
  }
  // The call is recorded only after processing, so the record holds whatever the handler wrote
  // into it through the context.
  state_.calls.add(call);

  HandledCall handled{call.method, seqid, output->getBufferAsString()};
  if (handled.reply.empty())
    return HttpResponse::plainText(400, "Bad Request: unreadable Thrift call\n");
  if (context.misbehaviour)
    return misbehavingAnswer(*context.misbehaviour, handled);
  // A misbehaving reply has already returned above, so only ordinary replies reach the store.
  state_.preparedReplies.keep(request.target, request.body, call.method, handled.reply);
  HttpResponse response;
  response.body = std::move(handled.reply);
  return response;
}

}  // namespace testserver
