#include "cli/list_reply_reader.h"

#include <algorithm>
#include <string>
#include <utility>

#include <thrift/TApplicationException.h>

#include "common/thrift_http/reply_fault_error.h"
#include "common/vxusermanagement/VXGroupConverter.h"
#include "common/vxusermanagement/VXUserConverter.h"
#include "common_types.h"

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TInputRecursionTracker;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;
namespace protocol = apache::thrift::protocol;
namespace wire = kelvora::thrift::common;
using Record = reply_fault::NamelessRecord::Record;

namespace {

// Room made at once for the records a list announces; beyond it the list
// grows as records arrive. The announced length is bounded by the bytes left
// in the body at one byte per record, but a record the model takes costs
// far more than a byte.
constexpr uint32_t kRecordsReservedAtMost = 4096;

// The list field of the result, as the generated code reads it: a repeated
// field starts the list over, and each record is read whatever element type
// the list announces. A record without a name (one sent without its name
// field, such as a struct of its field stop alone) is no user or group:
// the reply is refused (NamelessRecord). So each record in the model came
// with at least the 8 bytes of a name field and its stop, and the model
// grows with the bytes received, not with the number of records (about 200
// bytes for each).
template <typename Wire, typename Item, typename Convert>
void readItems(TProtocol& in, std::vector<std::shared_ptr<Item>>& items, Convert convert,
               Record kind) {
  items.clear();
  TType elementType = protocol::T_STOP;
  uint32_t size = 0;
  in.readListBegin(elementType, size);  // bounds size before the reserve
  items.reserve(std::min(size, kRecordsReservedAtMost));
  for (uint32_t i = 0; i < size; ++i) {
    Wire record;
    record.read(&in);
    if (!record.__isset.name) {
      throw ReplyMessageError(reply_fault::NamelessRecord{kind});
    }
    items.push_back(convert(std::move(record)));
  }
  in.readListEnd();
}

// One struct, as the generated readers read it (its depth counted): each
// field goes to readField(type, id), which reads it and returns true when it
// is one it knows; any other is skipped.
template <typename ReadField>
void readStruct(TProtocol& in, ReadField readField) {
  TInputRecursionTracker tracker(in);
  std::string name;
  TType type = protocol::T_STOP;
  int16_t id = 0;
  in.readStructBegin(name);
  while (true) {
    in.readFieldBegin(name, type, id);
    if (type == protocol::T_STOP) {
      break;
    }
    if (!readField(type, id)) {
      in.skip(type);
    }
    in.readFieldEnd();
  }
  in.readStructEnd();
}

// UsersResult or GroupsResult: 1 errorNumber, 2 message, 3 the list.
template <typename Wire, typename Item, typename Convert>
void readResult(TProtocol& in, ListReply<Item>& result, Convert convert, Record kind) {
  readStruct(in, [&](TType type, int16_t id) {
    if (id == 1 && type == protocol::T_I32) {
      in.readI32(result.errorNumber);
      result.hasErrorNumber = true;
    } else if (id == 2 && type == protocol::T_STRING) {
      in.readString(result.message);
    } else if (id == 3 && type == protocol::T_LIST) {
      readItems<Wire>(in, result.items, convert, kind);
    } else {
      return false;
    }
    return true;
  });
}

// The reply message: the call's result struct with 0 success (the result)
// or 1 ua (Unauthorized). The protocol's readMessageBegin has judged the
// header, and thrown the server's exception for a T_EXCEPTION reply.
template <typename Wire, typename Item, typename Convert>
void recvList(TProtocol& in, const std::string& method, Record kind, ListReply<Item>& result,
              Convert convert) {
  std::string name;
  TMessageType messageType = protocol::T_REPLY;
  int32_t seqid = 0;
  in.readMessageBegin(name, messageType, seqid);
  bool success = false;
  bool unauthorized = false;
  wire::Unauthorized ua;
  readStruct(in, [&](TType type, int16_t id) {
    if (id == 0 && type == protocol::T_STRUCT) {
      readResult<Wire>(in, result, convert, kind);
      success = true;
    } else if (id == 1 && type == protocol::T_STRUCT) {
      ua.read(&in);
      unauthorized = true;
    } else {
      return false;
    }
    return true;
  });
  in.readMessageEnd();
  in.getTransport()->readEnd();
  if (success) {
    return;
  }
  if (unauthorized) {
    throw ua;
  }
  throw TApplicationException(TApplicationException::MISSING_RESULT,
                              method + " failed: unknown result");
}

}  // namespace

void recvGetUsers(TProtocol& in, UsersReply& result) {
  recvList<wire::VXUser>(in, "getUsers", Record::kUser, result, [](wire::VXUser&& record) {
    return kelvora::user::VXUserConverter::fromThrift(std::move(record));
  });
}

void recvGetGroups(TProtocol& in, GroupsReply& result) {
  recvList<wire::VXGroup>(in, "getGroups", Record::kGroup, result, [](wire::VXGroup&& record) {
    return kelvora::user::VXGroupConverter::fromThrift(std::move(record));
  });
}
