// Reads the reply to getUsers or getGroups of the CLI service and turns each
// received user or group into the model as soon as it is decoded, so that
// the whole list of wire records never exists at once: a listing of many
// users holds one wire record at a time beside the model.
//
// The reading agrees with the generated client's recv_getUsers and
// recv_getGroups on the same bytes (list_reply_reader_test holds them side
// by side): each record is read by the generated reader of its wire type
// (common::VXUser::read, common::VXGroup::read) and converted with
// VXUserConverter / VXGroupConverter::fromThrift; only the framing around
// the records (the reply message, its result and the UsersResult or
// GroupsResult fields) is read here, as the generated code reads it. One
// difference: a record without a name is no user or group, and a reply
// with one is refused (ReplyMessageError, NamelessRecord) before it enters
// the model, so that records without content cannot make the model many
// times larger than the reply.
//
// The input protocol is the ReplyReadingProtocol that the connections build,
// which judges the reply header at readMessageBegin: a reply that is not the
// T_REPLY to the call never gets here, and a T_EXCEPTION is thrown there as
// the server's exception (ServerException). A list's announced length is bounded by the protocol's
// readListBegin (the cap and the rest of the body) before any room is
// reserved for it, and no more than a few thousand records' room is
// reserved before they arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <thrift/protocol/TProtocol.h>

#include "common/vxusermanagement/VXGroup.h"
#include "common/vxusermanagement/VXUser.h"

// UsersResult or GroupsResult with its list already in the model.
template <typename Item>
struct ListReply {
  bool hasErrorNumber = false;  // whether the result carried errorNumber
  int32_t errorNumber = 0;
  std::string message;
  std::vector<std::shared_ptr<Item>> items;
};

using UsersReply = ListReply<kelvora::user::VXUser>;
using GroupsReply = ListReply<kelvora::user::VXGroup>;

// Read the reply to a getUsers or getGroups call just sent through the same
// client into result. Throw as the generated client does: the declared
// common::Unauthorized, TApplicationException MISSING_RESULT for a reply
// with neither, and what the protocol or transport throws (the server's
// exception in a T_EXCEPTION reply as ServerException); and
// ReplyMessageError (NamelessRecord) for a record without a name. After a
// throw result holds whatever was read so far.
void recvGetUsers(apache::thrift::protocol::TProtocol& in, UsersReply& result);
void recvGetGroups(apache::thrift::protocol::TProtocol& in, GroupsReply& result);
