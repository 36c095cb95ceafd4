/*
 * Tests the streaming list reader (recvGetUsers and recvGetGroups filling a UsersReply or
 * GroupsReply) against the generated Thrift client, on the same bytes. Small Writer lambdas
 * compose binary-protocol fields into result structs, replyMessage wraps them in a hand-made
 * message header, and httpReply or chunkedHttpReply frames the body for a ScriptedTransport that
 * hands out a fixed number of bytes per read. generatedReading and streamedReading each build a
 * fresh ScriptedClient over the same input and reduce what they got to one comparable string plus
 * the bytes consumed. Further tests check that nameless records are refused and that heap growth
 * follows the bytes received, not the counts announced.
 */
#include "cli/list_reply_reader.h"

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "VantorixCLIService.h"
#include "common/thrift_http/call_recording_protocol.h"
#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/reply_reading_protocol.h"
#include "common/thrift_http/streaming_http_client.h"
#include "common/vxusermanagement/VXGroupConverter.h"
#include "common/vxusermanagement/VXUserConverter.h"
#include "test_support/heap_watch.h"
#include "test_support/reply_fault_text.h"
#include "test_support/scripted_transport.h"

namespace protocol = apache::thrift::protocol;
namespace cli = kelvora::thrift::cli;
namespace wire = kelvora::thrift::common;
using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using protocol::TBinaryProtocol;
using protocol::TType;

namespace {

using Writer = std::function<void(TBinaryProtocol&)>;

// What the records of one listing look like on the wire.
struct ListKind {
  // Service method of the listing; generatedReading, streamedReading and heapGrowthOfReading treat
  // "getUsers" as the user listing and any other value as the group listing.
  std::string method;
  // Writes the i-th record; every fifth carries a field no reader knows.
  std::function<void(TBinaryProtocol&, int)> writeRecord;
};

// Records with i % 5 == 4 are written by hand: the name (field 4) first, then field 99 as a
// two-element i32 list, then uid -i last, with no other fields, so readers must skip the unknown
// field and take fields out of id order. The rest go through the generated VXUser writer; for i =
// 1 that gives uid 1001, name "user1", description "d", disabled, an empty password and no groups.
void writeUser(TBinaryProtocol& out, int i) {
  if (i % 5 == 4) {
    out.writeStructBegin("VXUser");
    out.writeFieldBegin("name", protocol::T_STRING, 4);
    out.writeString("odd" + std::to_string(i));
    out.writeFieldEnd();
    out.writeFieldBegin("later", protocol::T_LIST, 99);
    out.writeListBegin(protocol::T_I32, 2);
    out.writeI32(1);
    out.writeI32(2);
    out.writeListEnd();
    out.writeFieldEnd();
    out.writeFieldBegin("uid", protocol::T_I32, 1);
    out.writeI32(-i);
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    return;
  }
  wire::VXUser user;
  user.__set_uid(1000 + i);
  user.__set_lastUpdated(1700000000 + i);
  user.__set_disabled(i % 2 == 1);
  user.__set_name("user" + std::to_string(i));
  user.__set_description(std::string(i % 9, 'd'));
  user.__set_passwordSet(i % 3 == 0);
  user.__set_password(i % 3 == 0 ? "secret" + std::to_string(i) : "");
  // Groups stay unset for i = 1, 5, 9 and so on, so the readers also meet users whose groups field
  // is absent.
  if (i % 4 != 1) {
    user.__set_groups({"Users", "group" + std::to_string(i % 7)});
  }
  user.write(&out);
}

// Same split as writeUser: every fifth group has only its name (field 3) and a string at unknown
// field 99. The generated groups carry gid 2000 + i and a member list holding "zed" twice and out
// of order, so the comparison covers how repeats and order reach the model.
void writeGroup(TBinaryProtocol& out, int i) {
  if (i % 5 == 4) {
    out.writeStructBegin("VXGroup");
    out.writeFieldBegin("name", protocol::T_STRING, 3);
    out.writeString("odd" + std::to_string(i));
    out.writeFieldEnd();
    out.writeFieldBegin("later", protocol::T_STRING, 99);
    out.writeString(std::string("unknown"));
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    return;
  }
  wire::VXGroup group;
  group.__set_gid(2000 + i);
  group.__set_lastUpdated(1700000000 - i);
  group.__set_name("group" + std::to_string(i));
  group.__set_description(std::string(i % 4, 'g'));
  group.__set_groupUsers({"zed", "amy", "zed", "user" + std::to_string(i)});
  group.write(&out);
}

const ListKind kUsers{"getUsers", writeUser};
const ListKind kGroups{"getGroups", writeGroup};

// Runs write against a fresh memory buffer and returns the bytes, so replies can be built and
// concatenated as plain strings.
std::string written(const Writer& write) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  write(out);
  return buffer->getBufferAsString();
}

// Field names stay empty because the binary protocol puts only the type and id on the wire; value
// writes the content between header and end.
void field(TBinaryProtocol& out, TType type, int16_t id, const Writer& value) {
  out.writeFieldBegin("", type, id);
  value(out);
  out.writeFieldEnd();
}

// A struct on the wire is its fields followed by the field stop; the binary protocol writes
// nothing for struct begin and end.
void structOf(TBinaryProtocol& out, const Writer& fields) {
  out.writeStructBegin("");
  fields(out);
  out.writeFieldStop();
  out.writeStructEnd();
}

// Field 1 as an i32, the result's error number. The outer lambda copies value because the Writer
// runs after this function returns; the inner one only runs within that call.
Writer errorNumber(int32_t value) {
  return [=](TBinaryProtocol& out) {
    field(out, protocol::T_I32, 1, [&](TBinaryProtocol& o) { o.writeI32(value); });
  };
}

// Field 2 as a string, the result's message; text is copied into the Writer for the same reason.
Writer message(const std::string& text) {
  return [=](TBinaryProtocol& out) {
    field(out, protocol::T_STRING, 2, [&](TBinaryProtocol& o) { o.writeString(text); });
  };
}

// The list field with count records, announced as announced elements of
// elementType.
Writer list(const ListKind& kind, int count, int announced,
            TType elementType = protocol::T_STRUCT) {
  // Field 3, the record list. count and announced are separate so a case can announce more or
  // fewer records than it writes, and elementType can name a type other than the structs that
  // follow; kind is copied into the closure.
  return [=](TBinaryProtocol& out) {
    field(out, protocol::T_LIST, 3, [&](TBinaryProtocol& o) {
      o.writeListBegin(elementType, static_cast<uint32_t>(announced));
      for (int i = 0; i < count; ++i) {
        kind.writeRecord(o, i);
      }
      o.writeListEnd();
    });
  };
}

// Announces exactly as many records as it writes.
Writer list(const ListKind& kind, int count) {
  return list(kind, count, count);
}

// Unknown fields: a map of strings and structs nested depth deep.
Writer unknownFields(int depth) {
  // Field 41 is a one-entry string-to-i64 map and field 42 a chain of structs, each level but the
  // innermost holding the next in its field 1: depth 3 writes struct{1: struct{1: struct{}}}.
  // Neither id has meaning in the result structs, so readers must skip both.
  return [=](TBinaryProtocol& out) {
    field(out, protocol::T_MAP, 41, [](TBinaryProtocol& o) {
      o.writeMapBegin(protocol::T_STRING, protocol::T_I64, 1);
      o.writeString(std::string("k"));
      o.writeI64(7);
      o.writeMapEnd();
    });
    // nested is a std::function captured by reference so the lambda can call itself; it only needs
    // to live until field 42 below is written.
    std::function<void(TBinaryProtocol&, int)> nested = [&](TBinaryProtocol& o, int level) {
      structOf(o, [&](TBinaryProtocol& inner) {
        if (level > 1) {
          field(inner, protocol::T_STRUCT, 1, [&](TBinaryProtocol& i) { nested(i, level - 1); });
        }
      });
    };
    field(out, protocol::T_STRUCT, 42, [&](TBinaryProtocol& o) { nested(o, depth); });
  };
}

// Writes each writer in turn, so a case fixes the order of fields on the wire, repeats included.
Writer all(std::vector<Writer> writers) {
  return [=](TBinaryProtocol& out) {
    for (const Writer& w : writers) {
      w(out);
    }
  };
}

// The result field (0) holding a result struct with fields.
Writer success(const Writer& fields) {
  // Field 0 is the result on success, a struct holding fields.
  return [=](TBinaryProtocol& out) {
    field(out, protocol::T_STRUCT, 0, [&](TBinaryProtocol& o) { structOf(o, fields); });
  };
}

// Field 1 holding an empty struct: the declared exception, whose outcome the tests expect to
// mention Unauthorized.
const Writer kUnauthorized = [](TBinaryProtocol& out) {
  field(out, protocol::T_STRUCT, 1,
        [](TBinaryProtocol& o) { structOf(o, [](TBinaryProtocol&) {}); });
};

// A reply message: the header by hand (so that any type can be sent), then
// the call's result struct with fields.
std::string replyMessage(const std::string& method, int messageType, const Writer& fields) {
  return written([&](TBinaryProtocol& out) {
    // The strict binary header word, version bits ORed with messageType in the low byte, written
    // as a plain i32 so values that are no message type, such as 0x78, can be sent too.
    out.writeI32(static_cast<int32_t>(0x80010000u | static_cast<uint32_t>(messageType)));
    out.writeString(method);
    out.writeI32(0);
    structOf(out, fields);
    out.writeMessageEnd();
  });
}

// A well-formed exception reply through the library's own writeMessageBegin, carrying an
// INTERNAL_ERROR application exception; it serves as a case and as the next reply on the
// connection.
std::string exceptionMessage(const std::string& method) {
  return written([&](TBinaryProtocol& out) {
    out.writeMessageBegin(method, protocol::T_EXCEPTION, 0);
    TApplicationException(TApplicationException::INTERNAL_ERROR, "server fell over").write(&out);
    out.writeMessageEnd();
  });
}

std::string httpReply(const std::string& body) {
  // Frames body with Content-Length, so its end is known from the header.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same body in chunks of 16 bytes.
std::string chunkedHttpReply(const std::string& body) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each chunk's size goes in hex: full chunks are "10", a shorter last one a single digit. A
  // 37-byte body gives chunks of 16, 16 and 5 sized "10", "10" and "5"; an empty body gives only
  // the terminating zero chunk.
  for (std::size_t at = 0; at < body.size(); at += 16) {
    const std::string chunk = body.substr(at, 16);
    reply += (chunk.size() == 16 ? "10" : std::string(1, "0123456789abcdef"[chunk.size()])) +
             "\r\n" + chunk + "\r\n";
  }
  return reply + "0\r\n\r\n";
}

// The client as the connections build it, over a scripted server that sends
// incoming `step` bytes at a time.
struct ScriptedClient {
  // The scripted server, kept so handedOut() can be read after the call.
  std::shared_ptr<ScriptedTransport> server;
  std::shared_ptr<StreamingHttpClient> http;
  std::shared_ptr<CallRecordingProtocol> output;
  cli::VantorixCLIServiceClient client;

  // Mirrors the connection's stack: HTTP over the scripted transport with the body limited to
  // ReplyFraming::kMaxBodyBytes, calls multiplexed as "cli" over a capped binary protocol and
  // recorded, and replies read through a ReplyReadingProtocol given output->record(). Members are
  // initialised in declaration order, so output must stay declared before client, whose
  // initialiser uses it.
  ScriptedClient(const std::string& incoming, uint32_t step)
      : server(std::make_shared<ScriptedTransport>(incoming, step)),
        http(std::make_shared<StreamingHttpClient>(server, "srv", "/p",
                                                   ReplyFraming::kMaxBodyBytes)),
        output(std::make_shared<CallRecordingProtocol>(
            std::make_shared<protocol::TMultiplexedProtocol>(makeCappedBinaryProtocol(http),
                                                             "cli"))),
        client(std::make_shared<ReplyReadingProtocol>(http, output->record()), output) {}
};

std::string describe(const std::exception& e) {
  // An exception becomes "throws", its type name and its text; both readers go through this, so
  // the same type and text give equal strings.
  return std::string("throws ") + typeid(e).name() + ": " + test_support::thrownText(e);
}

std::string describe(const kelvora::user::VXUserPtrList& users) {
  // One line per user: uid, name, description, password, disabled as 0 or 1, lastUpdated, then
  // each group, joined by "|"; the usual record 1 prints as 1001|user1|d||1|1700000001.
  std::ostringstream text;
  for (const auto& user : users) {
    text << user->getUid() << "|" << user->getName() << "|" << user->getDescription() << "|"
         << user->getPassword() << "|" << user->isDisabled() << "|" << user->getLastUpdated();
    for (const auto& group : user->getGroups()) {
      text << "|" << group;
    }
    text << "\n";
  }
  return text.str();
}

std::string describe(const kelvora::user::VXGroupPtrList& groups) {
  // The same for groups: gid, name, description, lastUpdated, then each member in the order the
  // model holds them.
  std::ostringstream text;
  for (const auto& group : groups) {
    text << group->getGid() << "|" << group->getName() << "|" << group->getDescription() << "|"
         << group->getLastUpdated();
    for (const auto& member : group->getUsers()) {
      text << "|" << member;
    }
    text << "\n";
  }
  return text.str();
}

// Same layout as describeReply, with "-" for an unset error number, so a generated result and a
// streamed reply that agree give equal strings.
template <typename Result>
std::string describeResult(const Result& result, const std::string& items) {
  return "errorNumber " + (result.__isset.errorNumber ? std::to_string(result.errorNumber) : "-") +
         ", message " + result.message + "\n" + items;
}

template <typename Item>
std::string describeReply(const ListReply<Item>& reply) {
  // An absent error number shows through hasErrorNumber, where the generated result uses __isset.
  return "errorNumber " + (reply.hasErrorNumber ? std::to_string(reply.errorNumber) : "-") +
         ", message " + reply.message + "\n" + describe(reply.items);
}

// What the generated client makes of incoming, converted as the list used to
// be, and how many bytes it took from the server.
std::pair<std::string, std::size_t> generatedReading(const ListKind& kind,
                                                     const std::string& incoming, uint32_t step) {
  // The generated path: one blocking getUsers or getGroups call, then a converter turns the whole
  // list into the model; an exception anywhere, conversion included, becomes the outcome.
  ScriptedClient side(incoming, step);
  std::string outcome;
  try {
    if (kind.method == "getUsers") {
      cli::UsersResult result;
      side.client.getUsers(result, "token");
      outcome = describeResult(
          result,
          describe(kelvora::user::VXUserConverter::fromThriftList(std::move(result.users))));
    } else {
      cli::GroupsResult result;
      side.client.getGroups(result, "token");
      outcome = describeResult(
          result,
          describe(kelvora::user::VXGroupConverter::fromThriftList(std::move(result.groups))));
    }
  } catch (const std::exception& e) {
    outcome = describe(e);
  }
  // Equal byte counts from both readers mean neither took more or less of the input than the
  // other, the next reply included.
  return {outcome, side.server->handedOut()};
}

std::pair<std::string, std::size_t> streamedReading(const ListKind& kind,
                                                    const std::string& incoming, uint32_t step) {
  ScriptedClient side(incoming, step);
  std::string outcome;
  try {
    if (kind.method == "getUsers") {
      UsersReply reply;
      // send_getUsers writes the request, then the streaming reader reads the reply from the
      // client's input protocol, the ReplyReadingProtocol built in ScriptedClient.
      side.client.send_getUsers("token");
      recvGetUsers(*side.client.getInputProtocol(), reply);
      outcome = describeReply(reply);
    } else {
      GroupsReply reply;
      side.client.send_getGroups("token");
      recvGetGroups(*side.client.getInputProtocol(), reply);
      outcome = describeReply(reply);
    }
  } catch (const std::exception& e) {
    outcome = describe(e);
  }
  return {outcome, side.server->handedOut()};
}

struct Case {
  const char* name;
  std::function<std::string(const ListKind&)> message;  // the reply message
};

// The names are looked up by CasesCoverWhatTheyAreNamedFor, so renaming a case means changing it
// there too.
const Case kCases[] = {
    {"complete result",
     [](const ListKind& k) {
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), message("ok"), list(k, 40)})));
     }},
    {"many records across the buffer",
     [](const ListKind& k) {
       // 3000 records, spanning many reads at 5 bytes each, with the list first and the error
       // number last.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({list(k, 3000), message("late"), errorNumber(0)})));
     }},
    {"error number alone",
     [](const ListKind& k) {
       return replyMessage(k.method, protocol::T_REPLY, success(errorNumber(17)));
     }},
    {"no error number",
     [](const ListKind& k) {
       return replyMessage(k.method, protocol::T_REPLY, success(all({message("m"), list(k, 3)})));
     }},
    {"error number of the wrong type",
     [](const ListKind& k) {
       // Field 1 as the string "0" rather than an i32; the tests expect the error number to read
       // as unset.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({[](TBinaryProtocol& out) {
                                          field(out, protocol::T_STRING, 1, [](TBinaryProtocol& o) {
                                            o.writeString(std::string("0"));
                                          });
                                        },
                                        list(k, 2)})));
     }},
    {"list of the wrong type",
     [](const ListKind& k) {
       // Field 3 sent as a set of one i32 instead of a list of records.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), [](TBinaryProtocol& out) {
                                          field(out, protocol::T_SET, 3, [](TBinaryProtocol& o) {
                                            o.writeSetBegin(protocol::T_I32, 1);
                                            o.writeI32(5);
                                            o.writeSetEnd();
                                          });
                                        }})));
     }},
    {"list announcing another element type",
     [](const ListKind& k) {
       // A list header naming i32 elements while user or group structs follow.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), list(k, 6, 6, protocol::T_I32)})));
     }},
    {"unknown fields at every level",
     [](const ListKind& k) {
       // Unknown fields before and after the result field in the outer struct, and around the
       // known fields inside the result.
       return replyMessage(
           k.method, protocol::T_REPLY,
           all({unknownFields(3),
                success(all({unknownFields(3), errorNumber(2), list(k, 10), unknownFields(1)})),
                unknownFields(2)}));
     }},
    {"unknown field nested just within the depth limit",
     [](const ListKind& k) {
       // 62 and 63 levels of nesting sit on either side of the depth limit: the tests expect 62 to
       // read with errorNumber 0 and 63 to throw.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), unknownFields(62), list(k, 1)})));
     }},
    {"unknown field nested just beyond the depth limit",
     [](const ListKind& k) {
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), unknownFields(63), list(k, 1)})));
     }},
    {"repeated fields",
     [](const ListKind& k) {
       // Each field twice with different values; both readers must keep the same error number,
       // message and records.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(1), list(k, 7), message("first"),
                                        errorNumber(2), list(k, 2)})));
     }},
    {"repeated result",
     [](const ListKind& k) {
       // Field 0 twice; the second result struct holds only a message.
       return replyMessage(k.method, protocol::T_REPLY,
                           all({success(all({errorNumber(1), message("one"), list(k, 3)})),
                                success(message("two"))}));
     }},
    {"declared exception",
     [](const ListKind& k) { return replyMessage(k.method, protocol::T_REPLY, kUnauthorized); }},
    {"result beside the declared exception",
     [](const ListKind& k) {
       // The declared exception (field 1) and a result (field 0) in one reply, exception first.
       return replyMessage(k.method, protocol::T_REPLY,
                           all({kUnauthorized, success(all({errorNumber(0), list(k, 2)}))}));
     }},
    {"neither result nor exception",
     [](const ListKind& k) {
       // An empty result struct; the tests expect an "unknown result" failure.
       return replyMessage(k.method, protocol::T_REPLY, [](TBinaryProtocol&) {});
     }},
    {"result of the wrong type",
     [](const ListKind& k) {
       return replyMessage(k.method, protocol::T_REPLY, [](TBinaryProtocol& out) {
         // Field 0 as an i32 instead of a struct.
         field(out, protocol::T_I32, 0, [](TBinaryProtocol& o) { o.writeI32(0); });
       });
     }},
    {"application exception", [](const ListKind& k) { return exceptionMessage(k.method); }},
    {"reply to another call",
     [](const ListKind&) {
       // A well-formed reply naming another method; the tests expect a throw.
       return replyMessage("getVersion", protocol::T_REPLY, success(errorNumber(0)));
     }},
    {"message type that is none",
     [](const ListKind& k) { return replyMessage(k.method, 0x78, success(errorNumber(0))); }},
    {"list announcing more than the body holds",
     [](const ListKind& k) {
       // 2097152 records announced and one written, so the body ends long before them;
       // ReservesNothingForRecordsOnlyAnnounced checks that nothing is allocated for the rest.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), list(k, 1, 2097152)})));
     }},
    {"list announcing more than the cap",
     [](const ListKind& k) {
       // One more than the count above, the case named for going beyond the cap.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), list(k, 1, 2097153)})));
     }},
    {"negative list length",
     [](const ListKind& k) {
       // announced -1 passes through uint32_t and reaches the wire as the i32 -1, with no records
       // after it.
       return replyMessage(k.method, protocol::T_REPLY,
                           success(all({errorNumber(0), list(k, 0, -1)})));
     }},
    {"body ending inside the list",
     [](const ListKind& k) {
       const std::string whole =
           replyMessage(k.method, protocol::T_REPLY, success(all({errorNumber(0), list(k, 20)})));
       // Cutting 40 bytes removes the two closing field stops and the whole hand-written record 19
       // (36 bytes for a user, 27 for a group), so the body ends inside record 18; httpReply then
       // frames the cut body.
       return whole.substr(0, whole.size() - 40);
     }},
};

// Both readers get the same reply, followed on the kept-alive connection by
// the next one, and must make the same of it: the same records in the
// model, the same error number and message, or the same exception; and take
// the same bytes from the server.
TEST(ListReplyReader, AgreesWithTheGeneratedClient) {
  // Each reply is followed on the same connection by an exception reply to "next", so a reader
  // taking too many or too few bytes shows in the handed-out count.
  for (const ListKind* kind : {&kUsers, &kGroups}) {
    for (const Case& c : kCases) {
      const std::string incoming =
          httpReply(c.message(*kind)) + httpReply(exceptionMessage("next"));
      // 5 bytes per read makes most values span reads; 100000 hands the input out in large pieces.
      for (uint32_t step : {5u, 100000u}) {
        SCOPED_TRACE(kind->method + ", " + c.name + ", " + std::to_string(step) +
                     " bytes per read");
        const auto generated = generatedReading(*kind, incoming, step);
        const auto streamed = streamedReading(*kind, incoming, step);
        EXPECT_EQ(generated.first, streamed.first);
        EXPECT_EQ(generated.second, streamed.second);
      }
    }
  }
}

// The cases reach what they are named for: records arrive, the missing
// error number shows, and each failure throws what it should.
TEST(ListReplyReader, CasesCoverWhatTheyAreNamedFor) {
  // Runs the named case for users and returns its outcome; an unknown name gives "no such case",
  // which fails every expectation below.
  const auto reading = [](const char* name) {
    for (const Case& c : kCases) {
      if (std::string(c.name) == name) {
        return streamedReading(kUsers, httpReply(c.message(kUsers)), 100000).first;
      }
    }
    return std::string("no such case");
  };
  EXPECT_NE(std::string::npos, reading("complete result").find("1001|user1|d|"));
  EXPECT_EQ(0u, reading("no error number").find("errorNumber -, message m\n"));
  EXPECT_EQ(0u, reading("error number of the wrong type").find("errorNumber -"));
  EXPECT_NE(std::string::npos, reading("declared exception").find("Unauthorized"));
  EXPECT_NE(std::string::npos, reading("neither result nor exception").find("unknown result"));
  EXPECT_NE(std::string::npos, reading("application exception").find("server fell over"));
  EXPECT_EQ(0u, reading("unknown field nested just within the depth limit").find("errorNumber 0"));
  EXPECT_EQ(0u, reading("unknown field nested just beyond the depth limit").find("throws"));
  EXPECT_EQ(0u, reading("list announcing more than the body holds").find("throws"));
  EXPECT_EQ(0u, reading("reply to another call").find("throws"));
}

// Records of the kinds below, written by hand: what a server may send but
// the generated writers never do.
void writeFieldStopAlone(TBinaryProtocol& out, int) {
  // An empty struct: only the field stop.
  structOf(out, [](TBinaryProtocol&) {});
}

// The record with only its name field (4 for a user, 3 for a group).
std::function<void(TBinaryProtocol&, int)> nameAlone(int16_t id, const std::string& name) {
  // name is copied into the closure because the record writer outlives this call.
  return [=](TBinaryProtocol& out, int) {
    structOf(out, [&](TBinaryProtocol& o) {
      field(o, protocol::T_STRING, id, [&](TBinaryProtocol& v) { v.writeString(name); });
    });
  };
}

// A user or group with every field but its name: uid or gid, lastUpdated,
// description.
std::function<void(TBinaryProtocol&, int)> allButTheName(int16_t descriptionId) {
  // uid or gid i in field 1, lastUpdated in field 2 and the description at descriptionId (5 for a
  // user, 4 for a group, as the test's table gives).
  return [=](TBinaryProtocol& out, int i) {
    structOf(out, [&](TBinaryProtocol& o) {
      field(o, protocol::T_I32, 1, [&](TBinaryProtocol& v) { v.writeI32(i); });
      field(o, protocol::T_I64, 2, [](TBinaryProtocol& v) { v.writeI64(1700000000); });
      field(o, protocol::T_STRING, descriptionId,
            [](TBinaryProtocol& v) { v.writeString(std::string("no name")); });
    });
  };
}

// The name field sent as another type: the generated reader skips it.
std::function<void(TBinaryProtocol&, int)> nameOfTheWrongType(int16_t id) {
  // The name's field id with an i32 in it.
  return [=](TBinaryProtocol& out, int) {
    structOf(out, [&](TBinaryProtocol& o) {
      field(o, protocol::T_I32, id, [](TBinaryProtocol& v) { v.writeI32(7); });
    });
  };
}

// A list of `good` records of kind, then `bad` records written by writeBad.
ListKind followedBy(const ListKind& kind, int good,
                    std::function<void(TBinaryProtocol&, int)> writeBad) {
  // kind is copied into the returned writer, which outlives the call; records from index good on
  // come from writeBad.
  return {kind.method, [=](TBinaryProtocol& out, int i) {
            if (i < good) {
              kind.writeRecord(out, i);
            } else {
              writeBad(out, i);
            }
          }};
}

// A reply of count records with error number 0, framed with Content-Length.
std::string listReply(const ListKind& kind, int count) {
  return httpReply(replyMessage(kind.method, protocol::T_REPLY,
                                success(all({errorNumber(0), list(kind, count)}))));
}

// A record without a name is no user or group: the reply is refused,
// wherever in the list the record stands. A name that is empty is a name.
TEST(ListReplyReader, RefusesARecordWithoutAName) {
  // nameId and descriptionId are each kind's field ids; refusal is the text a throw must contain.
  const struct {
    const ListKind* kind;
    int16_t nameId;
    int16_t descriptionId;
    const char* refusal;
  } kinds[] = {{&kUsers, 4, 5, "NamelessRecord user"}, {&kGroups, 3, 4, "NamelessRecord group"}};
  for (const auto& k : kinds) {
    const struct {
      const char* label;
      std::function<void(TBinaryProtocol&, int)> record;
      int good;             // records of the usual kind before it
      const char* outcome;  // the start of the outcome
    } cases[] = {
        {"the field stop alone", writeFieldStopAlone, 0, "throws"},
        {"the field stop alone, after good records", writeFieldStopAlone, 3, "throws"},
        {"every field but the name", allButTheName(k.descriptionId), 2, "throws"},
        {"the name as an integer", nameOfTheWrongType(k.nameId), 0, "throws"},
        {"an empty name", nameAlone(k.nameId, ""), 1, "errorNumber 0"},
        {"the name alone", nameAlone(k.nameId, "n"), 1, "errorNumber 0"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(k.kind->method + ": " + c.label);
      const ListKind mixed = followedBy(*k.kind, c.good, c.record);
      // good + 2 records: the usual ones, then two of the case's kind. For "every field but the
      // name", records 0 and 1 are usual and 2 and 3 carry ids 2 and 3 without a name.
      const std::string outcome =
          streamedReading(mixed, listReply(mixed, c.good + 2), 100000).first;
      EXPECT_EQ(0u, outcome.find(c.outcome)) << outcome;
      // A throw must name the refusal for its kind, so a throw for another reason fails.
      if (std::string(c.outcome) == "throws") {
        EXPECT_NE(std::string::npos, outcome.find(k.refusal)) << outcome;
      }
    }
  }
}

// How far reading incoming to its end (or its failure) made the heap grow,
// the model kept until the end.
std::size_t heapGrowthOfReading(const ListKind& kind, const std::string& incoming) {
  // Both replies are declared before the baseline so the model they hold stays alive, and counted,
  // until the peak is read.
  ScriptedClient side(incoming, 1 << 16);
  UsersReply users;
  GroupsReply groups;
  const std::size_t before = heap_watch::heldBytes();
  // The peak is reset after the baseline, so peakBytes() less before is the most the heap grew
  // while reading.
  heap_watch::resetPeak();
  try {
    if (kind.method == "getUsers") {
      side.client.send_getUsers("token");
      recvGetUsers(*side.client.getInputProtocol(), users);
    } else {
      side.client.send_getGroups("token");
      recvGetGroups(*side.client.getInputProtocol(), groups);
    }
  } catch (const std::exception&) {
  }
  return heap_watch::peakBytes() - before;
}

// A named user whose group list announces `names` elements of one byte (the
// generated reader makes room for as many strings) and holds that many
// bytes: the list is read as strings of four bytes each and ends short.
void writeUserWithGroupsAnnounced(TBinaryProtocol& out, int names) {
  // Name field 4 is "u" so the record passes the name check; field 8, the group list, is announced
  // as names bools and holds one byte per bool.
  structOf(out, [&](TBinaryProtocol& o) {
    field(o, protocol::T_STRING, 4, [](TBinaryProtocol& v) { v.writeString(std::string("u")); });
    field(o, protocol::T_LIST, 8, [&](TBinaryProtocol& v) {
      v.writeListBegin(protocol::T_BOOL, static_cast<uint32_t>(names));
      for (int i = 0; i < names; ++i) {
        v.writeBool(false);
      }
    });
  });
}

// Records without content take no more memory than the bound of
// test_support/heap_watch.h allows for the bytes received: not one model
// object per byte. Nor do the cheapest records the model takes (a name
// alone), nor a list that announces every byte of the body as a record.
TEST(ListReplyReader, HeapFollowsTheBytesReceivedWhateverTheRecordsHold) {
  // The last case announces 4 * kRecords = 1200000 users and gives the first a group list
  // announcing as many elements, so the body holds about one byte per announced record.
  constexpr int kRecords = 300000;
  const struct {
    const char* label;
    ListKind kind;
    std::string incoming;
  } cases[] = {
      {"users of the field stop alone",
       {"getUsers", writeFieldStopAlone},
       listReply({"getUsers", writeFieldStopAlone}, kRecords)},
      {"groups of the field stop alone",
       {"getGroups", writeFieldStopAlone},
       listReply({"getGroups", writeFieldStopAlone}, kRecords)},
      {"users of an empty name alone",
       {"getUsers", nameAlone(4, "")},
       listReply({"getUsers", nameAlone(4, "")}, kRecords)},
      {"groups of an empty name alone",
       {"getGroups", nameAlone(3, "")},
       listReply({"getGroups", nameAlone(3, "")}, kRecords)},
      {"every byte announced as a user, the first with a long group list", kUsers,
       httpReply(replyMessage("getUsers", protocol::T_REPLY,
                              success(all({errorNumber(0),
                                           [](TBinaryProtocol& out) {
                                             field(out, protocol::T_LIST, 3,
                                                   [](TBinaryProtocol& o) {
                                                     o.writeListBegin(protocol::T_STRUCT,
                                                                      4 * kRecords);
                                                     writeUserWithGroupsAnnounced(o, 4 * kRecords);
                                                   });
                                           }}))))},
  };
  for (const auto& c : cases) {
    const std::size_t growth = heapGrowthOfReading(c.kind, c.incoming);
    // replyHeapBound sets the allowed growth from the size of all bytes received, HTTP framing
    // included.
    EXPECT_LE(growth, heap_watch::replyHeapBound(c.incoming.size()))
        << c.label << ": " << c.incoming.size() << " bytes received";
  }
}

// A list that announces 2,097,152 records in a reply of some 100 bytes
// fails without room being made for them, whether the body's length is
// known from the start (Content-Length) or only as it arrives (chunks):
// the bytes allocated follow the bytes received.
TEST(ListReplyReader, ReservesNothingForRecordsOnlyAnnounced) {
  for (const ListKind* kind : {&kUsers, &kGroups}) {
    const std::string message = replyMessage(
        kind->method, protocol::T_REPLY, success(all({errorNumber(0), list(*kind, 1, 2097152)})));
    for (const auto& incoming : {httpReply(message), chunkedHttpReply(message)}) {
      for (uint32_t step : {5u, 100000u}) {
        // Measured around streamedReading as a whole, so the client and transport it builds count
        // too; the 1 MiB bound is below the 2 MiB one byte per announced record would take.
        const std::size_t before = heap_watch::heldBytes();
        heap_watch::resetPeak();
        const std::string outcome = streamedReading(*kind, incoming, step).first;
        EXPECT_EQ(0u, outcome.find("throws")) << kind->method << " " << step << ": " << outcome;
        EXPECT_LT(heap_watch::peakBytes() - before, std::size_t{1} << 20)
            << kind->method << " " << step << " " << incoming.substr(0, 40);
      }
    }
  }
}

}  // namespace
